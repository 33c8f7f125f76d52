#pragma once
// What the client and the programs it runs for a session (on Linux our own
// cmd.exe, plinkw.exe, rdc-askpass and vavirizodovozedadudav.exe) say to each
// other. Plain C++ with no Qt, so that every one of them can include it.

// The environment variable that names the client's private socket for the
// hosts' questions. On it, rdc-askpass sends HOST NUL QUESTION NUL and reads
// "y" and the answer (to the end), or "n" for none.
#define RDC_QUESTION_SOCKET_VARIABLE "RDC_QUESTION_SOCKET"

// Sent in place of a host on the question socket, with an empty question:
// every link of the chain has logged in, so from now on whatever the chain
// prints is output, never a question. The client closes the connection once
// it has taken note, and only then does plinkw.exe pass on what follows.
#define RDC_LOGGED_IN_NOTICE "\x01" "logged in"

// What the viewer prints once the product's desktop has connected to it.
#define RDC_DESKTOP_CONNECTED "vavirizodovozedadudav.exe: the desktop connected"

// The environment variable that names one launch of the client (16 hexadecimal
// digits, new for every launch): its port tests and its session share their
// connections to the hosts, whatever tunnel port each candidate tries.
#define RDC_LAUNCH_VARIABLE "RDC_LAUNCH"

// Set to "1" for the last port test a launch runs: whatever that test leaves
// for the next one ends with it.
#define RDC_LAST_TRY_VARIABLE "RDC_LAST_TRY"
