// Opening files and folders of the vault from the open root folder.
//
// A path is looked at once and used many times by an operation; another program may swap
// a folder of it for a link in between. Every operation therefore starts from a
// descriptor of the root, reaches the folder it works in without following any link, and
// then works on names inside that folder's descriptor (openat, renameat, unlinkat,
// fstatat): whatever is renamed meanwhile, it cannot be sent outside the vault.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vault/file_io.h"

namespace vault::io {

// Opens the vault root for use as the base of the calls below. Links in the root's own
// path are followed: it is the folder the user chose. The descriptor or minus the errno.
int open_root(const fs::path& root);

// Opens `names` (plain names, none "." or "..") beneath the folder `base`, never
// following a link on the way or at the end, and never leaving `base`: openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or one name at a time on kernels without it.
// No names opens `base` itself. `flags` and `mode` as for open(2). The descriptor, or
// minus the errno; a link met anywhere gives -ELOOP.
int open_beneath(int base, const std::vector<std::string>& names, int flags, mode_t mode = 0);

// The folder `names` beneath `base` opened for listing and for the *at calls, with every
// missing folder made on the way (0777 before the umask). `created`, when given, is set
// when a folder was made. The descriptor or minus the errno (-ELOOP for a link).
int open_folder(int base, const std::vector<std::string>& names);
int make_folders(int base, const std::vector<std::string>& names, bool* created = nullptr);

// Whether an errno from the calls above means a link stood in the way.
inline bool is_link_met(int code) {
    return code == ELOOP || code == EXDEV;
}

#ifdef PRIOMARK_TEST_HOOKS
namespace testing {
// Makes `open_beneath` walk one name at a time, as on kernels without openat2.
void force_name_walk(bool on);
}  // namespace testing
#endif

}  // namespace vault::io
