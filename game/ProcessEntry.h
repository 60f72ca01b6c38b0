#pragma once
// The process entry the phone runs: fetch and initialise the platform, then hand over to UIKit with the
// application delegate "AppDelegate". Returns -1 when the platform cannot be initialised.
int quarnProcessEntry(int argc, char** argv);
