// The kind of disk a path lies on, where its kind limits the names it holds
// (FAT, exFAT, NTFS), so that a message names that disk's own rules rather
// than another's.
//
// Asked of the kernel first: statfs's magic number tells its own FAT, exFAT
// and NTFS (ntfs and ntfs3) drivers. A FUSE disk has one number for every
// server, so there the mount table says more: a type with a subtype
// ("fuse.fusefat"), else the mount's source, the disk image or device, whose
// boot sector names its file system where this user may read it, else the
// record udev keeps of a device (/run/udev/data, readable by all). Where none
// tells, the kind is none, and the message names no kind.
//
// May call: POSIX files, the mount table (io_map). Called by: the error
// codes of a refused name (io_utils).
#pragma once

#include <cstddef>
#include <string>

enum class io_disk_kind { none, fat, exfat, ntfs };

// The kind of the disk of path, or of its nearest folder that exists.
io_disk_kind io_disk_kind_of(const std::string& path);

// The kind a boot sector names (its first n bytes, 512 at most looked at).
io_disk_kind io_disk_kind_of_boot_sector(const unsigned char* sector, std::size_t n);
// The kind a FUSE mount's type names ("fuse.fusefat": FAT), or none.
io_disk_kind io_disk_kind_of_fuse_type(const std::string& type);
// The kind udev's record of a device names (its "E:ID_FS_TYPE=" line), or none.
io_disk_kind io_disk_kind_of_udev_record(const std::string& record);
