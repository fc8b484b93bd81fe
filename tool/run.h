// One run of the tool over the image named on the command line; returns the exit status.
#pragma once

int runTrelk(int argc, char** argv);
