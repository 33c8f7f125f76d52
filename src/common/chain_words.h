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
#define RDC_DESKTOP_CONNECTED "VNC viewer: the product's desktop connected."

// How the hosts of the chain are named in what anyone says about them, as the
// window names them: by their place and their name. Hops count from 1; the
// last host of the chain is the final host, however many hops come before it.
#define RDC_HOP_PLACE "hop %d (%s)"
#define RDC_FINAL_HOST_PLACE "the final host (%s)"

// What plinkw.exe says last, on a line of its own, when the chain failed on
// its own account (ssh's status 255, not a port the last host refused): one
// of the beginnings below, the place of the chain's first host (see above),
// and a full stop; a lost connection may say why before the full stop
// (": it stopped answering").
//   ssh never logged in to the first host
#define RDC_CANNOT_CONNECT "Could not connect to "
//   it logged in there, but a link beyond it failed
#define RDC_NO_FURTHER "The ssh chain went no further than "
//   the connection to the first host was lost
#define RDC_CONNECTION_LOST "Lost the connection to "

// The environment variable that names one launch of the client (16 hexadecimal
// digits, new for every launch): its port tests and its session share their
// connections to the hosts, whatever tunnel port each candidate tries.
#define RDC_LAUNCH_VARIABLE "RDC_LAUNCH"

// Set to "1" for the last port test a launch runs: whatever that test leaves
// for the next one ends with it.
#define RDC_LAST_TRY_VARIABLE "RDC_LAST_TRY"

// On a launch's last try, when the last host refused the tunnel port, what
// plinkw.exe found there (where the host tells: Linux), on a line of its own:
// the port and the host's place (see above).
//   something listens on the port: it is taken
#define RDC_PORT_IN_USE "Port %s is in use on %s."
//   nothing does: the host's ssh server refuses to forward
#define RDC_PORT_NOT_IN_USE "Nothing listens on port %s on %s."

// Tuning knobs for the keepalives of every link of the chain, read by
// plinkw.exe from its environment: the seconds between two keepalives
// (ssh's ServerAliveInterval, 10 unless set) and how many may go unanswered
// before the link gives its host up (ServerAliveCountMax, 3 unless set).
// Whole numbers from 1; anything else leaves the default.
#define RDC_ALIVE_INTERVAL_VARIABLE "RDC_SSH_ALIVE_INTERVAL"
#define RDC_ALIVE_COUNT_VARIABLE "RDC_SSH_ALIVE_COUNT_MAX"
