// VNC viewer definitions kept in the settings file.

#include "app/debug_log.h"
#include "client/remote_client.h"

#include <QSettings>

// Keeps the VNC viewer definitions in the "vncviewers" group of the client's settings, one group
// per viewer. write_default_vncviewers writes the built-in entries and refreshes the name list,
// and update_vncviewer_list reads the names. load_vncviewer_info copies the selected viewer's six
// fields into a remote_data_t, first writing the defaults and choosing DEFAULT_VIEWER when nothing
// is selected. None of these functions opens _client_settings, so it must already be loaded.
static const char DEFAULT_VIEWER[] = "VAVirizoDovozedAdudav";

void remote_client_t::update_vncviewer_list()
{
    _client_settings->beginGroup("vncviewers");
    // Viewer names are the child groups of "vncviewers".
    _vncviewer_list = _client_settings->childGroups();
    _client_settings->endGroup();
    debug_print("%s::%s   VncViewers found: %d\n", "remote_client_t", "update_vncviewer_list",
                int(_vncviewer_list.size()));
    for (const QString& name : _vncviewer_list)
        debug_print("%s::%s   vncviewer: %s\n", "remote_client_t", "update_vncviewer_list", L8(name));
}

void remote_client_t::write_default_vncviewers()
{
    struct viewer_t
    {
        const char* name;
        const char* exe_path;
        const char* listen;
    };
    // Each entry gives a group name, the program path and its listen qualifier.
    static const viewer_t defaults[] = {
        {"RealVNC", "VNCViewer", "listen"},
        {DEFAULT_VIEWER, "VAVirizoDovozedAdudav.app/Contents/MacOS/VAVirizoDovozedAdudav", "--Listen"},
    };
    _client_settings->beginGroup("vncviewers");
    // Both entries are written on every call, so changes made to these two viewers in the file are
    // replaced.
    for (const viewer_t& viewer : defaults) {
        _client_settings->beginGroup(viewer.name);
        _client_settings->setValue("exe_path", viewer.exe_path);
        _client_settings->setValue("listen_command_qualifer", viewer.listen);
        // The other four fields are set to empty strings, so every default entry carries all six
        // keys load_vncviewer_info reads.
        for (const char* key : {"arguments", "port_number_index", "startup_script", "termination_script"})
            _client_settings->setValue(key, QString(""));
        _client_settings->endGroup();
    }
    _client_settings->endGroup();
    // The entries are on disk before the name list is read again.
    _client_settings->sync();
    update_vncviewer_list();
}

void remote_client_t::load_vncviewer_info(remote_data_t* data)
{
    debug_print("remote_client_t::load_vncviewer_info: _selected_vncviewer=%s \n", L8(_selected_vncviewer));
    if (_selected_vncviewer.isEmpty()) {
        // This rewrites both default entries even when they are already stored.
        write_default_vncviewers();
        _selected_vncviewer = DEFAULT_VIEWER;
    }
    debug_print("remote_client_t::load_vncviewer_info loading: %s \n", L8(_selected_vncviewer));
    _client_settings->beginGroup("vncviewers");
    _client_settings->beginGroup(_selected_vncviewer);
    // A viewer with no group of that name leaves all six fields as empty strings.
    data->_vncviewer_exe_path = _client_settings->value("exe_path").toString();
    data->_vncviewer_listen_command_qualifer = _client_settings->value("listen_command_qualifer").toString();
    data->_vncviewer_arguments = _client_settings->value("arguments").toString();
    data->_vncviewer_port_number_index = _client_settings->value("port_number_index").toString();
    data->_vncviewer_startup_script = _client_settings->value("startup_script").toString();
    data->_vncviewer_termination_script = _client_settings->value("termination_script").toString();
    _client_settings->endGroup();
    _client_settings->endGroup();
}
