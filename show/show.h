// One run of trelk-show over the images named on the command line; returns the status.
#pragma once

int runShow(int argc, char** argv);
