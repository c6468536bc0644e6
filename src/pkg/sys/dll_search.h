#pragma once

// Where the process looks for the DLLs it loads by bare name. Windows searches the
// program's own folder and the current directory first, so a planted DLL there would
// run inside the agent; the agent's DLLs all come with Windows.

namespace sys {

// Call first thing in the process, before anything (GLFW, OpenGL, the display queries)
// loads a DLL. Windows: SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); where
// that call does not exist (Windows 7 without KB2533623), every system DLL the program
// loads by name later is loaded now, by its full path in the system directory, so that
// the later loads by name find the module already there. Elsewhere: nothing.
void RestrictDllSearch();

}  // namespace sys
