// The program's compiled-in resources: the icon ":/kestrium.ico" and the
// catalogues under ":/translations/". They live in static libraries, whose
// resource objects the linker keeps only when something refers to them:
// this call does.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_PROGRAM_RESOURCES_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_PROGRAM_RESOURCES_H_

namespace program_resources {

// Registers the resources; call once after the application object exists.
void Init();

}  // namespace program_resources

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_PROGRAM_RESOURCES_H_
