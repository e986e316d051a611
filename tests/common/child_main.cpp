/*
 * Keeps a table from names to child bodies, filled during static initialisation, and turns an
 * argv[1] of the form prefix plus name into a run of that body instead of the tests.
 */
#include "common/child_main.h"

#include <cstdio>
#include <map>

namespace testing_support {

namespace {

// Built on first use, so registrations from any file's static initialisers find the map ready.
std::map<std::string, ChildMain>& Bodies() {
  static std::map<std::string, ChildMain> bodies;
  return bodies;
}

constexpr char kPrefix[] = "--child=";

}  // namespace

bool RegisterChildMain(const char* name, ChildMain body) {
  Bodies()[name] = body;
  return true;
}

std::string ChildArgument(const char* name) {
  return std::string(kPrefix) + name;
}

bool RunChildIfAsked(int argc, char** argv, int* status) {
  if (argc < 2) return false;
  const std::string arg = argv[1];
  if (arg.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return false;
  auto it = Bodies().find(arg.substr(sizeof kPrefix - 1));
  if (it == Bodies().end()) {
    std::fprintf(stderr, "no child body named %s\n", arg.c_str());
    *status = 2;
    return true;
  }
  *status = it->second();
  return true;
}

}  // namespace testing_support
