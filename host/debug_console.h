#ifndef ORVIA_HOST_DEBUG_CONSOLE_H_
#define ORVIA_HOST_DEBUG_CONSOLE_H_

// Gives a GUI-subsystem process a console of its own and binds standard
// output and error (the program's and the engine's) to it.
void AttachDebugConsole();

#endif  // ORVIA_HOST_DEBUG_CONSOLE_H_
