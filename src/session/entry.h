#pragma once

// The game program: reads the command line into the configuration, the trace log, the front end, the player
// file and the network layer, then runs the phase machine until the player quits. Returns 0.
int VarondaMain(int argc, char** argv);

// The same with the whole command line as one text (the arguments after the program name, separated by
// blanks).
int VarondaMain(const char* commandLine);
