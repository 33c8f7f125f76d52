/*
 * Turns product and authentication codes into display names, and fills in and reports the fields
 * of a remote_data_t. set_mrd_path completes the path with an executable name that depends on
 * _product, so _product must be set first. is_using_batch_system treats an empty name and the "Not
 * Applicable" marker alike. dump writes the fields to the debug log.
 */
#include "session/remote_data.h"

#include "app/debug_log.h"

// The marker stored as the batch system when none is chosen; is_using_batch_system compares
// against it, so any code that stores it must spell it exactly this way.
static const char NOT_APPLICABLE[] = "Not Applicable";

QString get_product_name(int code)
{
    switch (code) {
    case PRODUCT_NONE: return QStringLiteral("None");
    case PRODUCT_HALVEX: return QStringLiteral("Halvex");
    case PRODUCT_LUMORA: return QStringLiteral("Lumora");
    case PRODUCT_FORGELINE: return QStringLiteral("Forgeline");
    // A code outside the enum still gets a name that carries the number: code 7 gives "Unknown
    // Product (7)".
    default: return QStringLiteral("Unknown Product (%1)").arg(code);
    }
}

QString get_authentication_name(int code)
{
    switch (code) {
    case AUTH_USER_NAME: return QStringLiteral("User Name");
    case AUTH_PUBLIC_KEY_FILE: return QStringLiteral("Public Key File");
    case AUTH_OTHER_SSH_OPTIONS: return QStringLiteral("Other SSH Options");
    case 3: return QString::number(code);
    default: return QStringLiteral("Unknown Authentication (%1)").arg(code);
    }
}

data_object_t::~data_object_t() = default;

remote_data_t::remote_data_t() = default;

remote_data_t::~remote_data_t()
{
    _host_list.clear();
}

void remote_data_t::set_mrd_path(const QString& path)
{
    _mrd_path = path;
    complete_product_path();
}

void remote_data_t::complete_product_path()
{
    // Adds a separator only when the path lacks one, so "/opt/x" and "/opt/x/" both become
    // "/opt/x/name" for a name "name".
    auto append_executable = [this](const char* name) {
        if (!_mrd_path.endsWith('/'))
            _mrd_path += '/';
        _mrd_path += QLatin1String(name);
    };

    // A path that already ends in an accepted executable name is left alone, so a second call
    // appends nothing. The test looks only at the end of the text, so a directory whose name ends
    // in one of these names also counts as complete. Otherwise the name is chosen by whether "ui4"
    // appears anywhere in the path.
    if (_product == PRODUCT_HALVEX) {
        if (_mrd_path.endsWith("halvex") || _mrd_path.endsWith("hx8") || _mrd_path.endsWith("hxmain"))
            return;
        append_executable(_mrd_path.contains("ui4") ? "hxmain" : "halvex");
    } else if (_product == PRODUCT_LUMORA) {
        if (_mrd_path.endsWith("lumora"))
            return;
        append_executable("lumora");
    }
}

void remote_data_t::set_batch_system(const QString& name)
{
    _batch_system = name;
}

bool remote_data_t::is_using_batch_system() const
{
    return !_batch_system.isEmpty() && _batch_system != QLatin1String(NOT_APPLICABLE);
}

// Writes every field except _profile_name and _vncviewer_port_number_index. For each hop, the
// authentication value is printed under "usr" whatever its type.
void remote_data_t::dump() const
{
    debug_print("Remote data: \n");
    debug_print("  product to launch: %s\n", L8(get_product_name(_product)));
    debug_print("  mrd_path: %s\n", L8(_mrd_path));
    debug_print("  mrd_arguments: %s\n", L8(_mrd_arguments));
    debug_print("  target_location: %s\n", L8(_target_location));
    debug_print("  target_arguments: %s\n", L8(_target_arguments));
    debug_print("  is using batch system: %s\n", is_using_batch_system() ? "true" : "false");
    debug_print("  batch system: %s\n", L8(_batch_system));
    debug_print("  batch submit command: %s\n", L8(_batch_submit_command));
    debug_print("  batch script to submit: %s\n", L8(_batch_script));
    debug_print("  batch options: %s\n", L8(_batch_options));
    debug_print("  Host List:\n");
    for (const host_data_t& hop : _host_list)
        debug_print("     host: %s  usr: %s  commands: %s\n", L8(hop._host_name), L8(hop._auth_value),
                    L8(hop._commands));
    debug_print("vncviewer data: \n");
    debug_print("  vncviewer executable path: %s\n", L8(_vncviewer_exe_path));
    debug_print("  vncviewer listen command qualifer: %s\n", L8(_vncviewer_listen_command_qualifer));
    debug_print("  vncviewer arguments: %s\n", L8(_vncviewer_arguments));
    debug_print("  vncviewer startup script: %s\n", L8(_vncviewer_startup_script));
    debug_print("  vncviewer termination script: %s\n", L8(_vncviewer_termination_script));
}
