// Writing a file so that readers see either the old file or the complete
// new one, never a part: the data goes to a temporary name in the same
// folder, is flushed to disk, and is then renamed over the target.
#ifndef KESTRIUM_PORT_ATOMIC_FILE_H_
#define KESTRIUM_PORT_ATOMIC_FILE_H_

#include <cstddef>
#include <string>

namespace port {

// True when path holds exactly the data afterwards. On failure the
// temporary file is removed and an existing file at path is untouched. The
// new file gets mode 0644 less the umask.
bool WriteFileAtomically(const std::string& path, const void* data,
                         size_t size);

}  // namespace port

#endif  // KESTRIUM_PORT_ATOMIC_FILE_H_
