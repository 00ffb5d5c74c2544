// natter --help, natter --version and any other first word that begins with "--" and names no mode of its own:
// the usage and the version on standard output, an unknown option on standard error.
#pragma once

// Exit codes: the usage or the version was printed, the option is unknown.
constexpr int kOptionExitShown = 0, kOptionExitUnknown = 2;

// The command line's first word begins with "--" and is neither --watch, --sem nor --check-shared.
bool GnuOptionRequested();
// Prints what the option asks for; the exit code.
int GnuOptionMain();
