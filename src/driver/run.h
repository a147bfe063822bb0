#pragma once
// The program's single pass over its work.

// Runs the program with the argument list (program name first) and returns
// the exit code of a normal end (0; 3 when messages were left unchanged or
// areas not read). Fatal conditions end the process inside.
int program_main(int argc, char** argv);
