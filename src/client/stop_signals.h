#pragma once
// SIGTERM, SIGINT and SIGHUP end the client as the user would: the running
// session is ended as by "End Debug Session", the window's state is stored,
// and the program leaves.

class remote_client_t;

void end_client_on_stop_signals(remote_client_t* client);
