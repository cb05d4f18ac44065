// The per-file decisions: download, delete or keep each file of the list.
//
// Installing starts only once every file has its decision. Names the scan
// found as one entry of one folder (a release that changes a name's letter
// case lists the old spelling as dropped) share it: the older contents known
// under either name count as unchanged copies, and the dropped spelling is
// deleted only when every listed name found as it is downloaded anew under
// its own. Names that lead to one file otherwise (links, hard links) are
// decided each on its own; the hard links it acts on are then noted for the
// streams' checks (note_acted_on, installer/disk_rules.h). The scan signs a link by the file it
// leads to, so one that leads, by its own text (one readlink, for a link found changed only) and
// within the destination, to a listed file of its own listed signature that reads as it does is
// the release's link, differing only as that file does: it is neither asked about, fetched nor
// deleted, nor counted as a changed file (leads_to_listed); that file is decided under its own
// name. Any other link whose bytes differ is a changed file. Where the disk folds letter case
// (one_entry_folded: the disk's own answer, asked in a folder of ours, never a file's number or
// stamp, which exfat-fuse gives each spelling anew and twins share), two such names are one file:
// the dropped one is that file, decided under the name the release keeps alone (never deleted,
// never asked about; unchanged and not fetched, it takes the kept name's spelling: respell), and a
// file overwritten under another spelling than its folder lists is that same entry, so no other
// spelling is retired after it. Two names the release keeps that are one entry there cannot both
// be: the first listed is decided as any file, the others are neither fetched nor deleted, and
// those of other bytes are named at the end (one_entry_with). A folder answer to overwrite every
// changed file covers the files the release updates in that folder, one to delete every changed
// file those it drops there; keeping every file covers both. Each holds for that folder alone, not
// for the ones inside it. The question and its "File:" line in the log name a changed file as the
// scan found it on the disk (found_name, installer/disk_rules.h), as its folder lists it, the name
// a deletion takes, and a folder answer holds for that file's folder on the disk. Each installation
// asks its folders afresh whether they fold, and the disk which names it takes for one
// (io_folder_case_forget); only names alike but for ASCII letter case, and a name found that its
// folder does not list (asked about the listed names of its kind), are asked about. A file
// holding the bytes of any version of a name the disk takes for its own is never asked about; a
// name found whose entry the disk could not tell is paired with the dropped (or kept) names of its
// folder, which the act's own check keeps. The log names each answer with its file (a quit while a
// question is up too), and each folder answer once more at the end with the count of the other
// files it decided, not one line per file: a folder may hold thousands.
#pragma once

// Sets download and nuke of every file's current version, asking about files
// changed locally. 1 when done, 0 when the user cancelled.
int choose_files();
