/*
 * Checks each field of a session request before it goes onto the ssh chain's command line, and
 * shapes a key file's path for its place in that line. check_request_fields goes through the hops
 * in order, then the paths on the final host, then the submit options, and returns the first
 * problem it meets; an empty title means none. The small predicates above it decide which
 * characters a field may hold. The submit options' length is measured with
 * remote_engine_t::encode_special_characters against MAX_ENCODED_OPTIONS. key_file_item quotes
 * exactly what the hop checks let through: blanks only in the key files of the first two hops.
 */
#include "engine/field_checks.h"

#include "engine/remote_engine.h"
#include "session/remote_data.h"

#include <cstring>

// The shells' special characters, as the messages list them.
static const char SPECIAL_LIST[] = "$ ` \\ ; | & ( ) < > * ? [ ] { } ! #.";

static bool is_special(QChar c)
{
    // Both quote characters are listed here as well as the characters in SPECIAL_LIST, so the
    // messages' "quotes or any of" covers the whole set.
    static const QString special = QStringLiteral("\"'`$\\;|&()<>*?[]{}!#");
    // Other_Control catches tabs, line breaks and the other control characters, so breaks_key_file
    // refuses a tab even though it only lets whitespace through when it is a plain space.
    return c.category() == QChar::Other_Control || special.contains(c);
}

// Blanks, quotes and the shells' special characters that a field naming one
// thing must not hold: the session is one command line split at blanks, and
// every hop's shell reads what follows its host once more.
static bool breaks_words(const QString& word)
{
    // An empty word holds nothing to break and passes, so each caller that needs a value checks
    // for emptiness itself.
    for (const QChar c : word)
        if (c.isSpace() || is_special(c))
            return true;
    return false;
}

// A key file's path may hold blanks (plain spaces), nothing else of the above.
static bool breaks_key_file(const QString& path)
{
    for (const QChar c : path)
        if ((c.isSpace() && c != QLatin1Char(' ')) || is_special(c))
            return true;
    return false;
}

// A host name, an address (IPv6 possibly in brackets) or an ssh alias: letters,
// digits and . - _ : % @, never an option.
static bool valid_host(const QString& host)
{
    QString name = host;
    // Brackets come off only as a pair: "[::1]" is checked as "::1", and "[]" leaves an empty
    // name, which is refused.
    if (name.startsWith('[') && name.endsWith(']'))
        name = name.mid(1, name.size() - 2);
    // A leading "-" would be read by ssh as an option rather than a host.
    if (name.isEmpty() || name.startsWith('-'))
        return false;
    static const QString punctuation = QStringLiteral(".-_:%@");
    // isLetterOrNumber also accepts letters outside ASCII.
    for (const QChar c : name)
        if (!c.isLetterOrNumber() && !punctuation.contains(c))
            return false;
    return true;
}

// What the submit options may hold besides letters and digits: the characters
// the encoding sends as codes (- " ' $ blank < >), and punctuation that no
// shell on the way acts on inside a word.
static const char OPTION_PUNCTUATION[] = "-\"'$ <>_.,:=+/@%^";

// Spells out a refused character for the message. U+00A0 gives "a0", then "A0", then "00A0", so it
// reads "the character U+00A0".
static QString describe(QChar c)
{
    if (c == QLatin1Char('\t'))
        return QStringLiteral("a tab");
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
        return QStringLiteral("a line break");
    if (c.isSpace() || c.category() == QChar::Other_Control)
        return QStringLiteral("the character U+%1")
            .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    return QStringLiteral("\"%1\"").arg(c);
}

static field_problem_t problem(const QString& title, const QString& text)
{
    return field_problem_t{title, text};
}

field_problem_t check_request_fields(const remote_data_t& request, field_check_t check)
{
    const bool launch = check == field_check_t::launch;
    // Without a profile name this is empty, and the messages read without it.
    const QString in_profile = request._profile_name.isEmpty()
                                   ? QString()
                                   : QStringLiteral(" in the profile \"%1\"").arg(request._profile_name);
    const QString special = QLatin1String(SPECIAL_LIST);

    const int n = int(request._host_list.size());
    for (int i = 0; i < n; ++i) {
        const host_data_t& hop = request._host_list.at(i);
        // With three hops the names are "hop 1", "hop 2" and "the final host"; a single hop is
        // "the final host".
        const QString hop_name =
            i == n - 1 ? QStringLiteral("the final host") : QStringLiteral("hop %1").arg(i + 1);
        // A stored profile may leave a host empty, but a host it does hold must still be valid.
        if ((launch || !hop._host_name.isEmpty()) && !valid_host(hop._host_name))
            return problem(QStringLiteral("Invalid host name"),
                           QStringLiteral("The Host \"%1\" of %2%3 is not valid: a host name, address or ssh alias "
                                          "holds only letters, digits and the characters . - _ : % @ (an IPv6 "
                                          "address may stand in brackets), and does not begin with \"-\".")
                               .arg(hop._host_name, hop_name, in_profile));
        const QString where =
            hop._host_name.isEmpty() ? hop_name : QStringLiteral("%1 (%2)").arg(hop_name, hop._host_name);
        // The kind of authentication is checked for stored profiles too, even when its value is
        // empty.
        if (hop._auth_type != AUTH_USER_NAME && hop._auth_type != AUTH_PUBLIC_KEY_FILE &&
            hop._auth_type != AUTH_OTHER_SSH_OPTIONS)
            return problem(QStringLiteral("Invalid authentication"),
                           QStringLiteral("The Authentication of %1%2 is not valid: it is of no kind the window "
                                          "offers.\nChoose User Name, Public Key File or Other SSH Options.")
                               .arg(where, in_profile));
        const QString& value = hop._auth_value;
        // A stored profile's empty value skips the value checks below. For a launch, an empty user
        // name or key file is refused by them. Other SSH Options values are never checked.
        if (value.isEmpty() && !launch)
            continue;
        if (hop._auth_type == AUTH_USER_NAME &&
            (value.isEmpty() || value.startsWith('-') || value.startsWith('~') || breaks_words(value)))
            return problem(QStringLiteral("Invalid user name"),
                           QStringLiteral("The Value \"%1\" of %2%3 is not a valid user name: a user name must not "
                                          "be empty, begin with \"-\" or \"~\", or contain blanks, quotes or any of %4")
                               .arg(value, where, in_profile, special));
        if (hop._auth_type == AUTH_PUBLIC_KEY_FILE &&
            (value.isEmpty() || value.startsWith('-') || breaks_key_file(value)))
            return problem(QStringLiteral("Invalid key file"),
                           QStringLiteral("The Value \"%1\" of %2%3 is not a valid public key file: its path must "
                                          "not be empty, begin with \"-\", or contain quotes, tabs, line breaks or "
                                          "any of %4")
                               .arg(value, where, in_profile, special));
        // From the third hop on (i >= 2), key_file_item passes the path unquoted, so a blank there
        // would split it.
        if (hop._auth_type == AUTH_PUBLIC_KEY_FILE && i >= 2 && value.contains(QLatin1Char(' ')))
            return problem(QStringLiteral("Invalid key file"),
                           QStringLiteral("The Value \"%1\" of %2%3 is not a valid public key file: its path holds "
                                          "blanks, and it reaches the ssh that reads it through the shells of the "
                                          "hosts before, which do not all take the quoting of a blank off alike "
                                          "once it has passed another shell.\nBlanks are fine in the key files of "
                                          "the first two hosts of a chain; here, enter a path without blanks (a "
                                          "link to the key, for example).")
                               .arg(value, where, in_profile));
    }

    // The paths on the final host reach it through the shell of every hop, and
    // with quotes of ours around them (or in them) the shells of the hosts
    // between, each with its own quoting rules, would each take a layer off:
    // such a path is refused, not quoted.
    const QString product = get_product_name(request._product);
    // The final host is named by its host name only when the last hop has one.
    const QString final_host = n > 0 && !request._host_list.last()._host_name.isEmpty()
                                   ? QStringLiteral("the final host (%1)").arg(request._host_list.last()._host_name)
                                   : QStringLiteral("the final host");
    const QString rule = QStringLiteral("it reaches the final host through the shell of every hop, so it must not "
                                        "begin with \"-\" or contain blanks, quotes or any of %1")
                             .arg(special);
    struct path_field_t
    {
        const char* title;
        const char* label;
        const QString& value;
        const char* advice;
    };
    // Without a batch system the job script is taken as empty, which passes the check below.
    const bool batch = request.is_using_batch_system();
    const path_field_t paths[] = {
        {"Invalid installation path", "Installation path", request._mrd_path,
         "Install the product in a folder whose path has none of them, or enter a link to it whose path has none."},
        {"Invalid program to debug", "Program to debug", request._target_location,
         "Enter a path without them, or a link to the program whose path has none."},
        {"Invalid job script", "Job script", batch ? request._batch_script : QString(),
         "Enter a path without them, or a link to the script whose path has none."},
    };
    for (const path_field_t& field : paths) {
        // An empty path neither begins with "-" nor breaks words, so it is not refused here.
        if (field.value.startsWith('-') || breaks_words(field.value))
            return problem(QLatin1String(field.title),
                           QStringLiteral("The %1 \"%2\" of %3 on %4%5 is not valid: %6\n%7")
                               .arg(QLatin1String(field.label), field.value, product, final_host, in_profile, rule,
                                    QLatin1String(field.advice)));
    }

    // Submit options are only checked when a batch system is in use.
    if (!batch)
        return {};
    const QString& options = request._batch_options;
    for (const QChar c : options) {
        // The test c.unicode() > 0 keeps NUL out, since strchr would find the list's own
        // terminator. Non-ASCII letters and digits pass through isLetterOrNumber.
        if (c.isLetterOrNumber() ||
            (c.unicode() > 0 && c.unicode() < 128 && strchr(OPTION_PUNCTUATION, char(c.unicode()))))
            continue;
        // Only the first offending character is described.
        return problem(QStringLiteral("Invalid submit options"),
                       QStringLiteral("The Submit options \"%1\" of %2 on %3%4 are not valid: %5 would reach the "
                                      "shells on the way as it is.\nSubmit options may hold letters, digits, blanks "
                                      "and the characters - \" ' $ < > _ . , : = + / @ % ^ (blanks, quotes, -, $, < "
                                      "and > are sent encoded); put anything else into the job script.")
                           .arg(options, product, final_host, in_profile, describe(c)));
    }
    // The limit is checked after encoding because each of - " ' $ blank < > grows: a blank becomes
    // "^32%", four characters for one.
    const int encoded = int(remote_engine_t::encode_special_characters(options).size());
    if (encoded > remote_engine_t::MAX_ENCODED_OPTIONS)
        return problem(QStringLiteral("Batch options too long"),
                       QStringLiteral("The Submit options of %1 on %2%3 are too long: encoded for the remote command "
                                      "they take %4 characters, and at most %5 are allowed.\nPlease shorten them.")
                           .arg(product, final_host, in_profile, QString::number(encoded),
                                QString::number(remote_engine_t::MAX_ENCODED_OPTIONS)));
    return {};
}

QString key_file_item(const QString& path, int hop_index)
{
    // Paths without blanks, and paths from the third hop on, go out as they are.
    if (!path.contains(QLatin1Char(' ')) || hop_index > 1)
        return path;
    // For hop 0, C:\my keys\id becomes "C:\my keys\id", quoted for the command line read here.
    if (hop_index == 0)
        return QLatin1Char('"') + path + QLatin1Char('"');
    QString escaped = path;
    return escaped.replace(QLatin1Char(' '), QLatin1String("\\ "));
}
