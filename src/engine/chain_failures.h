#pragma once
// What a launch or a session that failed tells the user, in the window's
// words: the host where the chain stopped by its place and name ("hop 2
// (gw22)", "the final host (node)"), the field to correct by its label
// ("Host", "Authentication", "Commands", "Installation path", "Program to
// debug"), and ssh's or the shell's own line, quoted. Exit codes come last, as
// a detail. The texts are made from what the chain printed, which is all the
// client hears of the hosts.

#include "session/remote_data.h"

#include <QSet>
#include <QString>
#include <QVector>

// What the descriptions need of a request, kept by the engine for as long as
// its session runs (the request itself is gone once the launch has returned).
struct chain_layout_t
{
    QVector<host_data_t> hops; // the final host last
    int product = PRODUCT_NONE;
    QString product_path; // as completed
    QString target;       // the program to debug
};

chain_layout_t layout_of(const remote_data_t& request);

// "hop 2 (gw22)", or "the final host (node)" for the last host of the chain;
// `index` counts from 0.
QString host_place(const chain_layout_t& layout, int index);
// The place of the host that ssh calls `host`: the first host of that name, or
// the name as it stands when no host of the chain has it.
QString host_place(const chain_layout_t& layout, const QString& host);
// A place at the beginning of a sentence ("Hop 2 (gw22)"); a host's own name
// as it stands.
QString capitalized(const QString& place);

// How a chain ended that ended with an error (or, for a session, before the
// product's desktop connected).
struct chain_end_t
{
    // The port search's test run; else the session's chain.
    bool port_test = false;
    int exit_code = 0;
    // What the chain printed last, line by line.
    QString last_lines;
    // Every link of the chain had logged in, as the chain told the client.
    bool links_in = false;
};

struct failure_t
{
    QString title;
    QString text;
    // The connection to a host was lost under a running session: it may be
    // launched again at once.
    bool lost = false;
};

failure_t describe_chain_end(const chain_layout_t& layout, const chain_end_t& end);

// What the port search learnt from the candidates that failed, for its message
// when all of them did.
struct port_search_t
{
    int tries = 0;
    // Candidates in use on this computer: never tested through the chain.
    int busy_here = 0;
    // The last line in which ssh said that a host refused the tunnel port.
    QString refusal;
    // The links (1 for the first host) whose hosts refused a private socket,
    // and were asked for the port instead.
    QSet<int> socket_refused;
    // What the last host said of the last port it refused: whether anything
    // listens on it there ("in use", "free"; empty: not known), and the port.
    QString last_port_state;
    QString last_port;
};

// Takes note of what one test run printed.
void note_port_test(const QString& output, port_search_t* search);
QString describe_port_search(const chain_layout_t& layout, const port_search_t& search);
