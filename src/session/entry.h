#pragma once

#include <string>

// The game program: reads the command line into the configuration, the trace log, the front end, the player
// file and the network layer, then runs the phase machine until the player quits. Returns 0.
int VarondaMain(int argc, char** argv);

// The arguments after the program name as one command line, separated by blanks. The shell has taken the
// double quotes off the values of "+password", "+gamename" and "+name", which the network layer reads only
// between double quotes or up to the next blank; those values are quoted again (unless they hold a quote).
std::string JoinCommandLine(int argc, char** argv);

// The same with the whole command line as one text (the arguments after the program name, separated by
// blanks).
int VarondaMain(const char* commandLine);
