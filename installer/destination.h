// The destination folder (dest_dir_path): its default, the "-path" argument
// and the picker. The destination is the user's: it always ends in '/', and
// the reader's '/'-only rule for paths applies to the release's part after
// it, not to it. A folder whose name holds a control character is never the
// destination, wherever it comes from: a line end would write lines of its
// own into the preferences file (a "-path" of "/a\n_always_ask_dir 1\n"
// would set that preference), and the log and the screen would show another
// name. "-path" with such a folder ends the run before the window opens
// (start-up gives dest_folder_refusal to the command line); a --pref: option
// with one is told and ignored (the file's folder, or the default, stands),
// one in the file is told and the default stands, and the picker's answer is
// told in an alert and the destination stays.
#pragma once

#include <string>

// The folder Zudezud next to the tenth ancestor of home (normally "/Zudezud/").
std::string default_dest_path(const std::string& home);

// 1 when dest_dir_path holds folders named like Airfoils, Instructions,
// Output and Resources.
int path_is_to_a_sim();

// Asks for the destination; 1 when dest_dir_path changed, 0 on cancel. A
// folder taken is logged as "the folder picker"'s, at start-up and when the
// user picks another one with DESTINATION alike.
int pick_dest_path();

// Logs the destination in use and where it came from ("-path", "--pref:",
// "the preferences", "the folder picker", "the default"): the line
// "Destination folder: <folder> (<source>)".
void log_destination(const char* source);

// A folder as a destination: every path is appended to it, so it ends in
// '/'; one is added when missing. A relative folder (from -path, the
// preferences file or a --pref: option) is taken from the working folder
// now, its "." components left out, and kept absolute: the lock, the rename
// and the saved preference must name the folder the user meant, whatever
// folder a later run starts from. An empty text stays empty.
std::string as_dest_folder(const std::string& folder);

// Why folder cannot be the destination ("the folder "..." holds a control
// character (\x0A)", the name shown with its control characters in hex), or
// "" when it can.
std::string dest_folder_refusal(const std::string& folder);

// Applies "-path <folder>" when it is the first argument pair and the folder
// is not refused; 1 if applied.
int take_path_argument(int argc, char** argv);
