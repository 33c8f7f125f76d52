/*
 * Reads, writes, compares, merges and streams profiles through one table of keys per record type,
 * so each operation visits the same keys in the same order. A key entry carries an accessor for
 * either a text or an integer member, and the templates choose by which accessor is set. Profiles
 * live under the "profiles" group of a QSettings file, each with a "host_path" array of hops.
 * make_session_request turns one profile into a remote_data_t whose host list ends with the
 * profile's own remote host.
 */
#include "settings/profile.h"

#include "session/remote_data.h"

#include <QDataStream>
#include <QSettings>
#include <memory>

namespace {

// One key of a profile: its name, where its value lives, and its type (an
// integer key has `number`, a string key `text`). Defaults are 0 and "".
template <class R> struct key_t
{
    const char* name;
    // Exactly one accessor is set per key; the templates test number first, so a text key must
    // leave number null.
    QString& (*text)(R&);
    int& (*number)(R&);
    // Older layout: read and copied, never written by a save.
    bool legacy;
};

// Captureless lambdas convert to key_t's plain function pointers, each returning a writable
// reference to its member.
#define TEXT(R, key, member, legacy) {key, [](R& r) -> QString& { return r.member; }, nullptr, legacy}
#define NUMBER(R, key, member) {key, nullptr, [](R& r) -> int& { return r.member; }, false}

// In the order profiles are copied between files.
const key_t<profile_t> profile_keys[] = {
    NUMBER(profile_t, "product_tab", product_tab),
    TEXT(profile_t, "remote_host", remote_host, false),
    NUMBER(profile_t, "remote_auth_type", remote_auth_type),
    TEXT(profile_t, "remote_auth_value", remote_auth_value, false),
    TEXT(profile_t, "remote_username", remote_username, true),
    TEXT(profile_t, "remote_commands", remote_commands, false),
    TEXT(profile_t, "hxd_path", halvex.path, false),
    TEXT(profile_t, "hxd_args", halvex.args, false),
    TEXT(profile_t, "hxd_exe", halvex.exe, false),
    TEXT(profile_t, "hxd_exe_args", halvex.exe_args, false),
    TEXT(profile_t, "hxd_batch_name", halvex.batch_name, false),
    TEXT(profile_t, "hxd_batch_cmd", halvex.batch_cmd, false),
    TEXT(profile_t, "hxd_batch_script", halvex.batch_script, false),
    TEXT(profile_t, "hxd_batch_options", halvex.batch_options, false),
    TEXT(profile_t, "lm_path", lumora.path, false),
    TEXT(profile_t, "lm_args", lumora.args, false),
    TEXT(profile_t, "lm_exe", lumora.exe, false),
    TEXT(profile_t, "lm_exe_args", lumora.exe_args, false),
    TEXT(profile_t, "lm_batch_name", lumora.batch_name, false),
    TEXT(profile_t, "lm_batch_cmd", lumora.batch_cmd, false),
    TEXT(profile_t, "lm_batch_script", lumora.batch_script, false),
    TEXT(profile_t, "lm_batch_options", lumora.batch_options, false),
    TEXT(profile_t, "fl_path", forgeline.path, false),
    TEXT(profile_t, "fl_args", forgeline.args, false),
};

// The entries of the "host_path" array.
const key_t<profile_hop_t> hop_keys[] = {
    TEXT(profile_hop_t, "host_name", host_name, false),
    NUMBER(profile_hop_t, "auth_type", auth_type),
    TEXT(profile_hop_t, "auth_value", auth_value, false),
    TEXT(profile_hop_t, "commands", commands, false),
    TEXT(profile_hop_t, "username", username, true),
};

#undef TEXT
#undef NUMBER

// Every key is assigned, so a key missing from the file leaves its member at 0 or "" rather than
// at any earlier value.
template <class R, size_t N> void read_keys(QSettings& s, R& record, const key_t<R> (&keys)[N])
{
    for (const key_t<R>& key : keys) {
        if (key.number)
            key.number(record) = s.value(key.name, 0).toInt();
        else
            key.text(record) = s.value(key.name, QString()).toString();
    }
}

template <class R, size_t N>
void write_keys(QSettings& s, const R& record, const key_t<R> (&keys)[N], profile_write_t how)
{
    // The cast only serves the accessors, which take a non-const record; the record is only read
    // here.
    R& r = const_cast<R&>(record);
    for (const key_t<R>& key : keys) {
        // A save skips legacy keys, while a copy writes them too, so a profile moved between files
        // keeps its older-layout values.
        if (key.legacy && how == profile_write_t::save)
            continue;
        if (key.number)
            s.setValue(key.name, key.number(r));
        else
            s.setValue(key.name, key.text(r));
    }
}

void write_hops(QSettings& s, const QVector<profile_hop_t>& hops, profile_write_t how)
{
    // The hop count is stored as the array size, and each index gets its own subgroup.
    s.beginWriteArray("host_path", int(hops.size()));
    for (int i = 0; i < hops.size(); ++i) {
        s.setArrayIndex(i);
        write_keys(s, hops[i], hop_keys, how);
    }
    s.endArray();
}

// Writes the keys in which `wanted` differs from `stored`; a key of the older
// layout goes once it has no value.
template <class R, size_t N>
void write_changed_keys(QSettings& s, const R& stored, const R& wanted, const key_t<R> (&keys)[N])
{
    R& o = const_cast<R&>(stored);
    R& w = const_cast<R&>(wanted);
    for (const key_t<R>& key : keys) {
        if (key.number) {
            if (key.number(w) != key.number(o))
                s.setValue(key.name, key.number(w));
        } else if (key.text(w) != key.text(o)) {
            if (key.legacy && key.text(w).isEmpty())
                s.remove(key.name);
            else
                s.setValue(key.name, key.text(w));
        }
    }
}

// Takes into `merged` every key that `after` changed from `before`.
template <class R, size_t N> void merge_keys(const R& before, const R& after, R& merged, const key_t<R> (&keys)[N])
{
    R& a = const_cast<R&>(after);
    R& b = const_cast<R&>(before);
    for (const key_t<R>& key : keys) {
        if (key.number) {
            if (key.number(a) != key.number(b))
                key.number(merged) = key.number(a);
        } else if (key.text(a) != key.text(b)) {
            key.text(merged) = key.text(a);
        }
    }
}

template <class R, size_t N> bool equal_keys(const R& a, const R& b, const key_t<R> (&keys)[N])
{
    R& x = const_cast<R&>(a);
    R& y = const_cast<R&>(b);
    for (const key_t<R>& key : keys) {
        // Compares every key, legacy ones included; the first difference ends the loop.
        if (key.number ? key.number(x) != key.number(y) : key.text(x) != key.text(y))
            return false;
    }
    return true;
}

template <class R, size_t N> void stream_out(QDataStream& out, const R& record, const key_t<R> (&keys)[N])
{
    // Writes values only, with no names, in table order, so stream_in must read the same table in
    // the same order. Numbers go out as qint32 to keep their width fixed.
    R& r = const_cast<R&>(record);
    for (const key_t<R>& key : keys) {
        if (key.number)
            out << qint32(key.number(r));
        else
            out << key.text(r);
    }
}

template <class R, size_t N> void stream_in(QDataStream& in, R& record, const key_t<R> (&keys)[N])
{
    for (const key_t<R>& key : keys) {
        if (key.number) {
            qint32 n = 0;
            in >> n;
            key.number(record) = n;
        } else {
            in >> key.text(record);
        }
    }
}

} // namespace

// Hops compare on every hop key, the legacy username included.
bool profile_hop_t::operator==(const profile_hop_t& other) const
{
    return equal_keys(*this, other, hop_keys);
}

// Compares every member of the product settings directly, with no key table.
bool product_settings_t::operator==(const product_settings_t& other) const
{
    return path == other.path && args == other.args && exe == other.exe && exe_args == other.exe_args &&
           batch_name == other.batch_name && batch_cmd == other.batch_cmd && batch_script == other.batch_script &&
           batch_options == other.batch_options;
}

bool profile_t::operator==(const profile_t& other) const
{
    // Hop lists compare element by element, so their order matters; then every profile key is
    // compared.
    return hops == other.hops && equal_keys(*this, other, profile_keys);
}

bool read_profile(QSettings& s, const QString& name, profile_t& profile, QString* error)
{
    // The profile is reset first, so any key the file lacks reads as its default.
    profile = profile_t();
    bool ok = true;
    s.beginGroup("profiles");
    s.beginGroup(name);
    const int size = s.beginReadArray("host_path");
    // A hop count out of range reads no hops. The other keys are still read, and false is
    // returned; the error text is set only when the caller passes a pointer.
    if (size > MAX_PROFILE_HOPS || size < 0) {
        ok = false;
        if (error)
            *error = size < 0 ? QString("The profile \"%1\" has %2 hops; a hop count cannot be negative.")
                                    .arg(name)
                                    .arg(size)
                              : QString("The profile \"%1\" has %2 hops; a chain has at most %3.")
                                    .arg(name)
                                    .arg(size)
                                    .arg(MAX_PROFILE_HOPS);
    } else {
        profile.hops.resize(size);
        for (int i = 0; i < profile.hops.size(); ++i) {
            s.setArrayIndex(i);
            read_keys(s, profile.hops[i], hop_keys);
        }
    }
    // endArray runs on both paths to close beginReadArray, so the profile keys that follow are
    // read from the profile's own group.
    s.endArray();
    read_keys(s, profile, profile_keys);
    s.endGroup();
    s.endGroup();
    return ok;
}

void write_profile(QSettings& s, const QString& name, const profile_t& profile, profile_write_t how)
{
    s.beginGroup("profiles");
    s.beginGroup(name);
    if (how == profile_write_t::save) {
        // Old hop entries never survive a save.
        s.remove("host_path");
        // The save skips legacy keys and would never overwrite this one, so an empty username is
        // removed instead of leaving an old value behind.
        if (profile.remote_username.isEmpty())
            s.remove("remote_username");
    }
    // A copy always writes the array, so the target gets a size of 0 even with no hops; a save
    // with no hops leaves the array absent.
    if (how == profile_write_t::copy || !profile.hops.isEmpty())
        write_hops(s, profile.hops, how);
    write_keys(s, profile, profile_keys, how);
    s.endGroup();
    s.endGroup();
}

void write_profile_changes(QSettings& s, const QString& name, const profile_t& stored, const profile_t& wanted)
{
    s.beginGroup("profiles");
    s.beginGroup(name);
    // The array is rewritten whole when any hop differs. Removing it first drops the trailing
    // entries when the chain gets shorter.
    if (wanted.hops != stored.hops) {
        s.remove("host_path");
        if (!wanted.hops.isEmpty())
            write_hops(s, wanted.hops, profile_write_t::save);
    }
    write_changed_keys(s, stored, wanted, profile_keys);
    s.endGroup();
    s.endGroup();
}

profile_t merge_profile_changes(const profile_t& before, const profile_t& after, const profile_t& onto)
{
    // Keys that `after` left equal to `before` keep onto's value. With before host "a", after host
    // "b", and onto host "a" with args "x", the result has host "b" and args "x".
    profile_t merged = onto;
    if (after.hops != before.hops)
        merged.hops = after.hops;
    merge_keys(before, after, merged, profile_keys);
    return merged;
}

QDataStream& operator<<(QDataStream& out, const profile_t& profile)
{
    // The hop count goes first, so the reader knows how many hop records follow.
    out << qint32(profile.hops.size());
    for (const profile_hop_t& hop : profile.hops)
        stream_out(out, hop, hop_keys);
    stream_out(out, profile, profile_keys);
    return out;
}

QDataStream& operator>>(QDataStream& in, profile_t& profile)
{
    profile = profile_t();
    qint32 hops = 0;
    in >> hops;
    // A count out of range marks the stream corrupt and returns the empty profile, so no resize
    // happens for that count.
    if (hops < 0 || hops > MAX_PROFILE_HOPS) {
        in.setStatus(QDataStream::ReadCorruptData);
        return in;
    }
    profile.hops.resize(hops);
    for (profile_hop_t& hop : profile.hops)
        stream_in(in, hop, hop_keys);
    stream_in(in, profile, profile_keys);
    return in;
}

QString chosen_batch_system(const product_settings_t& product)
{
    // A batch name of "0" is treated the same as an empty one.
    return product.batch_name == QLatin1String("0") ? QString() : product.batch_name;
}

remote_data_t* make_session_request(const profile_t& profile, int product, const QString& name)
{
    // Returns a new request that the caller owns. Hops with an empty host name are skipped, and
    // the profile's remote host is always appended last, even when empty: hops "a", "", "b" give
    // hosts a, b, then the remote host.
    auto* request = new remote_data_t;
    request->_profile_name = name;
    for (const profile_hop_t& hop : profile.hops) {
        if (hop.host_name.isEmpty())
            continue;
        host_data_t host;
        host._host_name = hop.host_name;
        host._auth_type = hop.auth_type;
        host._auth_value = hop.auth_value;
        host._commands = hop.commands;
        request->_host_list.append(host);
    }
    host_data_t final_host;
    final_host._host_name = profile.remote_host;
    final_host._auth_type = profile.remote_auth_type;
    final_host._auth_value = profile.remote_auth_value;
    final_host._commands = profile.remote_commands;
    request->_host_list.append(final_host);

    // _product is set before set_mrd_path, which completes the path for that product. Any code
    // other than the first two takes the third product's settings.
    request->_product = product;
    const product_settings_t& settings = product == PRODUCT_HALVEX   ? profile.halvex
                                         : product == PRODUCT_LUMORA ? profile.lumora
                                                                     : profile.forgeline;
    request->set_mrd_path(settings.path);
    request->_mrd_arguments = settings.args;
    // This product takes only a path and arguments; the target and batch fields stay empty.
    if (product == PRODUCT_FORGELINE)
        return request;
    request->_target_location = settings.exe;
    request->_target_arguments = settings.exe_args;
    const QString batch = chosen_batch_system(settings);
    // No chosen system is stored as the marker that is_using_batch_system checks for. The command,
    // script and options are copied only when a system is chosen.
    request->set_batch_system(batch.isEmpty() ? QString("Not Applicable") : batch);
    if (!batch.isEmpty()) {
        request->_batch_submit_command = settings.batch_cmd;
        request->_batch_script = settings.batch_script;
        request->_batch_options = settings.batch_options;
    }
    return request;
}

field_problem_t check_profile_fields(const QString& name, const profile_t& profile)
{
    for (const int product : {PRODUCT_HALVEX, PRODUCT_LUMORA}) {
        // The unique_ptr frees each request after its check. Both products are checked in turn,
        // and the first problem found, recognized by a non-empty title, is returned.
        const std::unique_ptr<remote_data_t> request(make_session_request(profile, product, name));
        const field_problem_t problem = check_request_fields(*request, field_check_t::stored);
        if (!problem.title.isEmpty())
            return problem;
    }
    // An empty field_problem_t means both products passed.
    return {};
}
