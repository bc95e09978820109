// A file this process just put in place in a folder that others may change
// (a download renamed into a user's folder), looked up again by its name to
// set what belongs to it alone (times, write bits): the user may have swapped
// the name meanwhile, for a link to a file of the system above all.
#pragma once

namespace qvplat {

// The last name of path opened read-only, never through a link there (ELOOP),
// and only while it holds a regular file (EINVAL) that has no other name
// (EPERM: a hard link to a file elsewhere): what a swap can leave there is a
// file of that folder, nothing outside it. The folder part of path is taken as
// named: it is the caller's own, such as a held folder's descriptor path.
// -1 with errno.
int OpenPlacedFile(const char* path);

}  // namespace qvplat
