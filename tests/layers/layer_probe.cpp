// One include, compiled with the include path and definitions of a source
// of another target (see CMakeLists.txt): it builds exactly when that
// target may include the header.
#include KESTRIUM_LAYER_HEADER
