/*
 * Turns what an ssh chain printed as it ended into the title and text of the box the user sees. It
 * also gathers what failed port tests printed into one message for a port search that found no
 * port. describe_chain_end reads the printed lines from the end back and returns the first kind of
 * failure it can show, in a fixed order: plinkw.exe's own marker line, then (for a session only) a
 * link ssh gave up on, a refused tunnel port, or a shell's complaint on exit 126 or 127, then the
 * product's words about the program to debug, and last a generic text with the last 15 lines.
 * Hosts appear by their place from host_place, and ssh's or the shell's line is quoted after the
 * sentence. note_port_test is to be called once per failed test on the same port_search_t, which
 * describe_port_search then reads.
 */
#include "engine/chain_failures.h"

#include "common/chain_words.h"
#include "engine/remote_engine.h"

#include <QRegularExpression>
#include <QStringList>

// The titles a failure_t carries: the first host or a link could not be reached, a connection was
// lost under a running session, the shell could not start the product, a command of a host failed,
// or the session ended otherwise.
static const char UNREACHABLE[] = "Could not reach the remote host";
static const char LOST[] = "Connection Lost";
static const char NOT_STARTED[] = "Product Not Started";
static const char COMMANDS_FAILED[] = "Commands Failed";
static const char ENDED[] = "Session Ended";

// Only the hops, the product, the completed path and the target are kept, and no description reads
// anything else of the request.
chain_layout_t layout_of(const remote_data_t& request)
{
    chain_layout_t layout;
    layout.hops = request._host_list;
    layout.product = request._product;
    layout.product_path = request._mrd_path;
    layout.target = request._target_location;
    return layout;
}

QString host_place(const chain_layout_t& layout, int index)
{
    // QVector::value gives a default host with an empty name for an index outside the chain, so a
    // bad index yields an empty name, not a crash.
    const QString host = layout.hops.value(index)._host_name;
    // With hops a, b, c: index 1 gives "hop 2 (b)" and index 2 gives "the final host (c)". A chain
    // of one host is always the final host, never hop 1.
    if (index == int(layout.hops.size()) - 1)
        return QString::asprintf(RDC_FINAL_HOST_PLACE, host.toUtf8().constData());
    return QString::asprintf(RDC_HOP_PLACE, index + 1, host.toUtf8().constData());
}

static int index_of_host(const chain_layout_t& layout, const QString& host)
{
    // When two hops share a name, the first of them wins.
    for (int i = 0; i < int(layout.hops.size()); ++i)
        if (layout.hops[i]._host_name == host)
            return i;
    return -1;
}

QString host_place(const chain_layout_t& layout, const QString& host)
{
    const int index = index_of_host(layout, host);
    return index < 0 ? host : host_place(layout, index);
}

QString capitalized(const QString& place)
{
    // A host's own name stays as it is written.
    if (!place.startsWith(QLatin1String("hop ")) && !place.startsWith(QLatin1String("the final host")))
        return place;
    // Only the first letter is raised, so "the final host (c) or hop 2 (b)" becomes "The final
    // host (c) or hop 2 (b)".
    return place.at(0).toUpper() + place.mid(1);
}

// The texts of the boxes, and the parts they are made of (the help's
// troubleshooting page explains each of them).
static QString box_text(const char* text)
{
    return QString::fromUtf8(text);
}

// ---- Reading what the chain printed ----------------------------------------

static QStringList lines_of(const QString& text)
{
    QStringList lines;
    // Removing every '\r' handles CRLF output. Trimming and dropping blank lines lets the readers
    // below take the last element as the chain's last word.
    for (QString line : text.split(QLatin1Char('\n'))) {
        line.remove(QLatin1Char('\r'));
        line = line.trimmed();
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

// Lines that say nothing about why the chain failed: ours, and ssh's notes
// about what went as it should.
static bool says_nothing(const QString& line)
{
    // The first two are ssh's notes about steps that went well. The rest are lines of the chain
    // itself, which say where it stopped but not why.
    for (const char* start : {"Warning: Permanently added ", "Note: hop ", RDC_DESKTOP_CONNECTED, RDC_CANNOT_CONNECT,
                              RDC_NO_FURTHER, RDC_CONNECTION_LOST})
        if (line.startsWith(QLatin1String(start)))
            return true;
    return false;
}

// What ssh says after its reason, as the connection goes.
static bool follows_a_reason(const QString& line)
{
    return line.startsWith(QLatin1String("Connection closed by ")) ||
           line.startsWith(QLatin1String("Disconnected from ")) ||
           (line.startsWith(QLatin1String("Connection to ")) && line.contains(QLatin1String(" closed")));
}

// The line in which ssh says why: the last it printed, or the one before the
// lines that only say that the connection went with it.
static QString reason_line(const QStringList& lines)
{
    int i = int(lines.size()) - 1;
    while (i >= 0 && says_nothing(lines[i]))
        --i;
    if (i < 0)
        return QString();
    // The step back stops at the first line or before one of ours, so a closing note is returned
    // when nothing better comes before it.
    while (follows_a_reason(lines[i]) && i > 0 && !says_nothing(lines[i - 1]))
        --i;
    return lines[i];
}

// Whether `line` names `word` as a word of its own (a host, a path, a command).
static bool names(const QString& line, const QString& word)
{
    // An empty host name, path or command never counts as named, rather than matching every line.
    if (word.isEmpty())
        return false;
    // The word must not touch letters, digits, '.', '_', '/', '~' or '-' on its left. On its right
    // it may not touch these either, except a full stop that ends the sentence. So "gw22." names
    // gw22, while "gw221", "gw22.lan" and "/opt/x/bin" (for "/opt/x") do not.
    const QRegularExpression whole(QStringLiteral("(?<![A-Za-z0-9._/~-])%1(?![A-Za-z0-9_/~-]|\\.[A-Za-z0-9])")
                                       .arg(QRegularExpression::escape(word)));
    return whole.match(line).hasMatch();
}

// The host among `candidates` (indexes into the chain) that the chain's last
// words name: in ssh's reason first, then from the last line back.
static int named_host(const chain_layout_t& layout, const QStringList& lines, const QString& reason,
                      const QList<int>& candidates)
{
    // ssh's reason is searched first, then the other lines from the last back. Lines of ours are
    // skipped, because the markers name hosts by place, not as ssh does. Within a line, the
    // earlier candidate wins.
    QStringList searched{reason};
    for (int i = int(lines.size()) - 1; i >= 0; --i)
        if (!says_nothing(lines[i]))
            searched << lines[i];
    for (const QString& line : searched)
        for (int index : candidates)
            if (names(line, layout.hops[index]._host_name))
                return index;
    // With one candidate, it is the answer even when no line names it. For example, a chain of two
    // hosts that went no further than the first can only have failed at the final host.
    return candidates.size() == 1 ? candidates.first() : -1;
}

static QString quoted_line(const QString& who, const QString& line)
{
    // Without a line, nothing is quoted, so each text still reads as a whole sentence.
    return line.isEmpty() ? QString() : box_text("\n%1 said: \"%2\"").arg(who, line);
}

static QString exit_detail(int exit_code)
{
    return box_text("\n\n(exit code %1)").arg(exit_code);
}

// ---- The chain could not be set up -----------------------------------------

static failure_t unreachable(const chain_layout_t& layout, const QStringList& lines, const QString& marker,
                             int exit_code)
{
    // The caller passes only the lines before the marker, so the reason is ssh's last word before
    // plinkw.exe summed up.
    const QString reason = reason_line(lines);
    const QString said = quoted_line(QStringLiteral("ssh"), reason);
    const int n = int(layout.hops.size());
    // For RDC_CANNOT_CONNECT, failed stays 0: the first host itself refused or could not be
    // reached.
    int failed = 0;
    if (marker == QLatin1String(RDC_NO_FURTHER)) {
        QList<int> later;
        for (int i = 1; i < n; ++i)
            later << i;
        // Only hosts after the first can be at fault once the first has logged in. The result is
        // -1 when the lines name none of several candidates, or when no candidate exists.
        failed = named_host(layout, lines, reason, later);
    }
    QString text;
    if (failed == 0) {
        text = box_text("Could not connect to %1.%2\nCheck the Host and the Authentication of %1, and that "
                              "%3 can be reached from this computer.")
                   .arg(host_place(layout, 0), said, layout.hops.value(0)._host_name);
    } else if (failed > 0) {
        // A named link is reached from the host before it, so both its place and that host's name
        // appear in the advice.
        text = box_text("Could not connect to %1 from %2.%3\nCheck the Host and the Authentication of %1, "
                              "and that %4 can be reached from %5.")
                   .arg(host_place(layout, failed), host_place(layout, failed - 1), said,
                        layout.hops[failed]._host_name, layout.hops[failed - 1]._host_name);
    } else {
        // No host was named, so every host after the first is listed, joined by " or ".
        QStringList beyond;
        for (int i = 1; i < n; ++i)
            beyond << host_place(layout, i);
        text = box_text("The ssh chain went no further than %1: a link beyond it failed, to %2.%3\nCheck "
                              "the Host and the Authentication of those hosts, and that each can be reached from "
                              "the host before it.")
                   .arg(host_place(layout, 0), beyond.join(QStringLiteral(" or ")), said);
    }
    // lost is false: the chain never came up, so launching again at once would only fail the same
    // way.
    return {QLatin1String(UNREACHABLE), text + exit_detail(exit_code), false};
}

// ---- A connection was lost -------------------------------------------------

static failure_t lost(const QString& place, const QString& host, const QString& why, const QString& said,
                      int exit_code)
{
    // lost is true, which marks a session that ran and can be launched again straight away.
    return {QLatin1String(LOST),
            box_text("The connection to %1 was lost%2. The session has ended.%3\nCheck the network to %4, "
                           "then launch again.")
                    .arg(place, why, quoted_line(QStringLiteral("ssh"), said), host) +
                exit_detail(exit_code),
            true};
}

// A link beyond the first that ssh gave up on during the session.
static bool lost_beyond(const chain_layout_t& layout, const QStringList& lines, int exit_code, failure_t* failure)
{
    // Both ssh lines carry the host as ssh names it. host_place maps that name to its place, or
    // leaves it as written when no hop has it. The loop runs from the last line back, so the
    // latest loss is reported, and only a timeout adds ": it stopped answering".
    static const QRegularExpression timeout(QStringLiteral("^Timeout, server (\\S+) not responding"));
    static const QRegularExpression closed(QStringLiteral("^Connection to (\\S+) closed by remote host"));
    for (int i = int(lines.size()) - 1; i >= 0; --i) {
        QRegularExpressionMatch match = timeout.match(lines[i]);
        const bool stopped = match.hasMatch();
        if (!stopped)
            match = closed.match(lines[i]);
        if (!match.hasMatch())
            continue;
        *failure = lost(host_place(layout, match.captured(1)), match.captured(1),
                        stopped ? QStringLiteral(": it stopped answering") : QString(), lines[i], exit_code);
        return true;
    }
    return false;
}

// ---- A shell on the way could not run what it was given ----------------------

static const QRegularExpression& shell_complaint()
{
    // Matched anywhere in the line, in any case, so "bash: /opt/x: Permission denied" and "sh: 1:
    // foo: not found" both count.
    static const QRegularExpression complaint(
        QStringLiteral("no such file or directory|not found|permission denied|is a directory|not a directory"),
        QRegularExpression::CaseInsensitiveOption);
    return complaint;
}

// The program the product's path names when it is a directory: what the
// completion of the path makes of the directory.
static QString program_in(const chain_layout_t& layout)
{
    // A '/' is appended when it is missing, so set_mrd_path always gets the directory form of the
    // path. The program it completes that to is offered as the path to enter.
    remote_data_t directory;
    directory._product = layout.product;
    directory.set_mrd_path(layout.product_path.endsWith(QLatin1Char('/')) ? layout.product_path
                                                                          : layout.product_path + QLatin1Char('/'));
    return directory._mrd_path;
}

static failure_t path_not_run(const chain_layout_t& layout, const QString& line, int exit_code)
{
    const QString product = get_product_name(layout.product);
    const QString final_host = host_place(layout, int(layout.hops.size()) - 1);
    const QString said = quoted_line(QStringLiteral("The shell there"), line);
    const QString start = box_text("%1 could not be started on %2: its Installation path \"%3\" ")
                              .arg(product, final_host, layout.product_path);
    QString text;
    // A shell's 126 means it found the path but could not run it. Its own words then tell a
    // directory apart from a missing execute permission.
    if (exit_code == 126 && line.contains(QLatin1String("is a directory"), Qt::CaseInsensitive)) {
        text = start + box_text("is a directory there (Is a directory), not the program.%1\nEnter the path "
                                      "of the program itself as the Installation path on the %2 tab: %3")
                           .arg(said, product, program_in(layout));
    } else if (exit_code == 126) {
        text = start + box_text("cannot be run there (Permission denied).%1\nIf it is the directory %2 is "
                                      "installed in, enter the path of the program itself as the Installation path "
                                      "on the %2 tab: %3. Otherwise the program must be made executable for you.")
                           .arg(said, product, program_in(layout));
    } else {
        // Any other code, in practice 127: the shell found nothing at that path.
        text = start + box_text("does not lead to the program there (No such file or directory).%1\nCorrect "
                                      "the Installation path on the %2 tab.")
                           .arg(said, product);
    }
    return {QLatin1String(NOT_STARTED), text + exit_detail(exit_code), false};
}

static failure_t shell_failure(const chain_layout_t& layout, const QStringList& lines, const chain_end_t& end,
                               bool* found)
{
    *found = true;
    QString line;
    // This takes the latest complaint. If no line complains, line stays empty, nothing below can
    // name anything, and the texts go without a quote.
    for (int i = int(lines.size()) - 1; i >= 0 && line.isEmpty(); --i)
        if (!says_nothing(lines[i]) && shell_complaint().match(lines[i]).hasMatch())
            line = lines[i];
    const int n = int(layout.hops.size());
    const int final_index = n - 1;
    const QString said = quoted_line(QStringLiteral("The shell there"), line);

    // The product's path is tried before the commands, because a command's first word could also
    // occur inside the path.
    if (names(line, layout.product_path))
        return path_not_run(layout, line, end.exit_code);

    // A command of a host: the final host's, once every link is in; before,
    // the command of the host where the chain went no further.
    QList<int> hosts;
    // Once every link is in, or with a single host, only the final host's commands can have run.
    // Before that, every host's commands are tried.
    for (int i = 0; i < n; ++i)
        if (!(end.links_in || n == 1) || i == final_index)
            hosts << i;
    for (int index : hosts) {
        // Commands are comma-separated, and each is matched by its first word. For "module load
        // gcc, cd /work", these are "module" and "cd".
        for (const QString& command : layout.hops[index]._commands.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString name = command.trimmed().section(QLatin1Char(' '), 0, 0);
            if (!names(line, name))
                continue;
            // The text points to where that host's commands are edited: the final host has its own
            // fields, and the others live in the hop table.
            const QString where = index == final_index ? QStringLiteral("under Final host")
                                                       : QStringLiteral("in the hop table");
            const QString text =
                box_text("A command of %1 failed: \"%2\".%3\nCorrect the Commands of %1 %4.")
                    .arg(host_place(layout, index), command.trimmed(), said, where);
            return {QLatin1String(COMMANDS_FAILED), text + exit_detail(end.exit_code), false};
        }
    }

    // Nothing of ours named: the shell of the final host could not run what
    // it was given, in its own words or, without them, in the usual ones.
    if (end.links_in || n == 1) {
        // 127 gets the meaning of a missing program, and 126 the two meanings that code has. The
        // shell's own line is added when there was one.
        const QString meaning = end.exit_code == 127 ? QStringLiteral("No such file or directory")
                                                     : QStringLiteral("Is a directory, or Permission denied");
        const QString text = box_text("%1 could not be started on %2: a program or a path there was not "
                                            "found or cannot be run (%3).%4\nCheck the Installation path on the "
                                            "%1 tab and the Commands of the final host.")
                                 .arg(get_product_name(layout.product), host_place(layout, final_index), meaning,
                                      said);
        return {QLatin1String(NOT_STARTED), text + exit_detail(end.exit_code), false};
    }
    *found = false;
    // The empty failure_t is never shown: found is false, and the caller goes on to its later
    // checks.
    return {};
}

// ---- Putting it together ---------------------------------------------------

failure_t describe_chain_end(const chain_layout_t& layout, const chain_end_t& end)
{
    const QStringList lines = lines_of(end.last_lines);
    const QString product = get_product_name(layout.product);
    const int n = int(layout.hops.size());
    // With no hops, host_place cannot be used, so a plain wording stands in.
    const QString final_host = n > 0 ? host_place(layout, n - 1) : QStringLiteral("the final host");

    // The first link's own word on where the chain stopped.
    QString marker;
    int marker_at = -1;
    // The last marker printed wins. The inner break and the outer condition stop both loops at the
    // first match from the end.
    for (int i = int(lines.size()) - 1; i >= 0 && marker.isEmpty(); --i) {
        for (const char* start : {RDC_CANNOT_CONNECT, RDC_NO_FURTHER, RDC_CONNECTION_LOST}) {
            if (lines[i].startsWith(QLatin1String(start))) {
                marker = QLatin1String(start);
                marker_at = i;
                break;
            }
        }
    }
    if (n > 0 && marker == QLatin1String(RDC_CONNECTION_LOST)) {
        static const QString stopped = QStringLiteral(": it stopped answering");
        // plinkw.exe adds the reason before the full stop, so the text of the box takes the same
        // words.
        const QString why = lines[marker_at].contains(stopped) ? stopped : QString();
        return lost(host_place(layout, 0), layout.hops[0]._host_name, why, QString(), end.exit_code);
    }
    if (n > 0 && !marker.isEmpty())
        return unreachable(layout, lines.mid(0, marker_at), marker, end.exit_code);

    failure_t failure;
    // A session whose ssh exited 255 may have lost a link beyond the first. Losing the first link
    // itself was already caught by the marker above.
    if (n > 0 && !end.port_test && end.exit_code == 255 && lost_beyond(layout, lines, end.exit_code, &failure))
        return failure;
    // The port the test found free was taken before the session asked for it.
    for (int i = int(lines.size()) - 1; i >= 0 && n > 0 && !end.port_test; --i)
        if (lines[i].contains(QLatin1String("remote port forwarding failed for listen port")))
            return {QLatin1String(ENDED),
                    box_text("%1 refused to forward the tunnel port, which it had accepted a moment before. ssh "
                             "said: \"%2\"\nLaunch again: another port will be tried.")
                            .arg(capitalized(final_host), lines[i]) +
                        exit_detail(end.exit_code),
                    false};
    // Exit codes 126 and 127 come from a shell that could not run a program. A port test never
    // starts the product, so it is skipped there.
    if (n > 0 && !end.port_test && (end.exit_code == 126 || end.exit_code == 127)) {
        bool found = false;
        failure = shell_failure(layout, lines, end, &found);
        if (found)
            return failure;
    }

    // This keeps at most the last 15 lines: of 40 lines, those at indexes 25 to 39 are kept, and
    // of fewer, all of them.
    const QString last = lines.mid(qMax<qsizetype>(0, lines.size() - 15)).join(QLatin1Char('\n'));
    // The marker checks were the only ones a port test got; what is left is quoted plainly.
    if (end.port_test)
        return {QLatin1String(UNREACHABLE),
                box_text("The ssh chain to %1 could not be set up. Its last lines:\n\n%2")
                        .arg(final_host, last) +
                    exit_detail(end.exit_code),
                false};
    // The product's own words about the program to debug.
    for (int i = int(lines.size()) - 1; i >= 0; --i) {
        // Any line that names the program to debug is taken as the product's complaint about it,
        // the latest such line first. The exit code is added only when it is non-zero.
        if (names(lines[i], layout.target))
            return {QLatin1String(ENDED),
                    box_text("%1 ended on %2 before its desktop connected, saying of its Program to debug "
                                   "\"%3\":\n\"%4\"\nCheck the Program to debug on the %1 tab.")
                            .arg(product, final_host, layout.target, lines[i]) +
                        (end.exit_code != 0 ? exit_detail(end.exit_code) : QString()),
                    false};
    }
    // The exit code separates an error from a product that quit cleanly but too early.
    if (end.exit_code != 0)
        return {QLatin1String(ENDED),
                box_text("The session with %1 on %2 ended with an error. The last lines:\n\n%3")
                        .arg(product, final_host, last) +
                    exit_detail(end.exit_code),
                false};
    // Exit 0 reaches here only because the desktop never connected, so no exit detail is added.
    return {QLatin1String(ENDED),
            box_text("%1 on %2 ended before its desktop connected. The last lines:\n\n%3")
                .arg(product, final_host, last),
            false};
}

// ---- The port search -------------------------------------------------------

void note_port_test(const QString& output, port_search_t* search)
{
    // This is the private socket a link asked its host to forward. The number after the last '-'
    // is the link, so "/tmp/.rdc-ab12-2" records link 2.
    static const QRegularExpression socket(
        QStringLiteral("remote port forwarding failed for listen path /tmp/\\.rdc-[0-9a-f]+-(\\d+)"));
    for (const QString& line : lines_of(output)) {
        // The search persists across calls, so the refusal kept is the latest one across every
        // test run.
        if (line.contains(QLatin1String("remote port forwarding failed for listen port")))
            search->refusal = line;
        const QRegularExpressionMatch match = socket.match(line);
        if (match.hasMatch())
            search->socket_refused.insert(match.captured(1).toInt());
        // Each of the two wordings of chain_words.h is turned into a pattern whose first "%s"
        // captures the port.
        for (const auto& [words, state] : {std::pair{RDC_PORT_IN_USE, "in use"}, {RDC_PORT_NOT_IN_USE, "free"}}) {
            // The words with their port and place where they have "%s".
            QStringList parts = QString::fromUtf8(words).split(QLatin1String("%s"));
            for (QString& part : parts)
                part = QRegularExpression::escape(part);
            // "Port %s is in use on %s." becomes ^Port (.+) is in use on (.+)\.$. Matching "Port
            // 6001 is in use on the final host (node)." gives the state "in use" and the port
            // "6001".
            const QRegularExpressionMatch told =
                QRegularExpression(QLatin1Char('^') + parts.join(QLatin1String("(.+)")) + QLatin1Char('$')).match(line);
            if (told.hasMatch()) {
                search->last_port_state = QLatin1String(state);
                search->last_port = told.captured(1);
            }
        }
    }
}

QString describe_port_search(const chain_layout_t& layout, const port_search_t& search)
{
    // This base text always stands, and the findings below are appended to it.
    QString text = box_text("Tried %1 times and could not find valid port for tunneling\nPlease check messages.")
                       .arg(search.tries);
    const int n = int(layout.hops.size());
    // Without a refusal, ssh never named the tunnel port as refused, so no host is blamed.
    if (!search.refusal.isEmpty() && n > 0) {
        // The final host listens on the port; so does a hop that forwards no
        // sockets, and which of them refused, ssh's line does not say.
        QList<int> links = search.socket_refused.values();
        // Sorted, so the hops are listed in chain order whatever the set's order.
        std::sort(links.begin(), links.end());
        QStringList refusing{host_place(layout, n - 1)};
        QString hops;
        for (int link : links) {
            // Link n belongs to the final host, which is already first in the list, and links
            // below 1 have no host.
            if (link < 1 || link >= n)
                continue;
            // Link L runs to the host at index L-1: link 1 is the first host's.
            refusing << host_place(layout, link - 1);
            hops += box_text("\n%1 forwards no private sockets, so it was asked for the port too: if the refusal "
                             "was its own, its ssh server forwards nothing at all.")
                        .arg(capitalized(host_place(layout, link - 1)));
        }
        const QString first = QString::number(remote_engine_t::FIRST_TUNNEL_PORT);
        const QString last = QString::number(remote_engine_t::FIRST_TUNNEL_PORT + remote_engine_t::TUNNEL_PORT_RANGE - 1);
        // This is the default when several hosts may have refused, or when the final host did not
        // say what it found on the port.
        QString why = box_text("Either every port from %1 to %2 is in use there, or its ssh server does not allow "
                               "forwarding (AllowTcpForwarding): ask its administrators.")
                          .arg(first, last);
        // What the host itself said of the last port tried.
        if (refusing.size() == 1 && search.last_port_state == QLatin1String("in use"))
            why = box_text("Port %1, the last one tried, is in use there: other programs on that host hold the "
                           "ports from %2 to %3 that were tried. End yours among them, or ask its administrators.")
                      .arg(search.last_port, first, last);
        else if (refusing.size() == 1 && search.last_port_state == QLatin1String("free"))
            why = box_text("Nothing listens on port %1 there, so the refusal was its ssh server's: it does not allow "
                           "forwarding (AllowTcpForwarding or DisableForwarding in its configuration, or "
                           "no-port-forwarding for your key). Ask its administrators.")
                      .arg(search.last_port);
        // Example with hops a, b, c and socket_refused {2}: "The final host (c) or hop 2 (b)
        // refused to forward the tunnel port.", followed by the reason and a note on hop 2.
        text += box_text("\n\n%1 refused to forward the tunnel port. ssh said: \"%2\"\n")
                    .arg(capitalized(refusing.join(QStringLiteral(" or "))), search.refusal) +
                why + hops;
    }
    // busy_here counts candidates skipped locally. When it equals tries, no candidate ever reached
    // the chain.
    if (search.busy_here == search.tries)
        text += box_text("\n\nEvery port tried was in use on this computer.");
    else if (search.busy_here > 0)
        text += box_text("\n\n%1 of the ports tried were in use on this computer.").arg(search.busy_here);
    return text;
}
