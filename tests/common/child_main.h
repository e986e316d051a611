// A suite can run a body of its own in a child process, for what must not
// touch the test program itself (a process-wide limit such as
// RLIMIT_FSIZE): the child is the same test program started with
// "--child=<name>", which main() hands to the body registered under that
// name before Google Test sees any argument. The body is no test: it
// reports through its exit status and whatever files it writes.
#ifndef KESTRIUM_TESTS_COMMON_CHILD_MAIN_H_
#define KESTRIUM_TESTS_COMMON_CHILD_MAIN_H_

#include <string>

namespace testing_support {

using ChildMain = int (*)();

// Registers body under name; for TEST_CHILD_MAIN at static initialisation.
bool RegisterChildMain(const char* name, ChildMain body);
// The argument that starts the child registered under name.
std::string ChildArgument(const char* name);
// For main(): when argv[1] names a registered child, runs it and returns
// true with its exit status in *status.
bool RunChildIfAsked(int argc, char** argv, int* status);

}  // namespace testing_support

#define TEST_CHILD_MAIN(name, body)         \
  static const bool kestrium_child_##body = \
      ::testing_support::RegisterChildMain(name, body)

#endif  // KESTRIUM_TESTS_COMMON_CHILD_MAIN_H_
