// foundation.settings: the library's settings store (GETENV and the store's own writer and
// list), so that scripts see and change the same settings as the package's programs.
#include "common.h"

#include <foundation/environment/TQuonRegNT.h>

namespace foundation::python {

// Binds three functions over the library's settings store as the Python submodule settings. get
// reads one setting through GETENV, set writes one with TQuonRegNT::addSetting under kUserKey, and
// items lists them all with TQuonRegNT::listSettings. Each store call runs inside an Unlocked
// scope, and get and set check their text before any call.
void bindSettings(py::module_& parent) {
    py::module_ m = parent.def_submodule("settings", "The settings store");
    m.def(
        "get",
        [](const std::string& name, const py::object& fallback) -> py::object {
            // The name goes on as C text, so a NUL inside it would cut the name short.
            if (name.empty() || name.find('\0') != std::string::npos)
                throw py::value_error("a setting name is not empty and holds no NUL");
            const char* value = nullptr;
            {
                Unlocked unlocked;
                value = GETENV(name.c_str());
            }
            // An unset setting returns the caller's default unchanged, which is None unless one
            // was given.
            return value ? py::object(py::str(value)) : fallback;
        },
        py::arg("name"), py::arg("default") = py::none(),
        "The value of setting `name`, or `default` when it is unset.");
    m.def(
        "set",
        [](const std::string& name, const std::string& value) {
            // set also refuses '=' in the name, and refuses NUL in both the name and the value.
            if (name.empty() || name.find('=') != std::string::npos ||
                name.find('\0') != std::string::npos || value.find('\0') != std::string::npos)
                throw py::value_error("a setting name is not empty and holds no '=' or NUL");
            int saved = 0;
            {
                Unlocked unlocked;
                saved = TQuonRegNT::addSetting(kUserKey, name.c_str(), value.c_str());
            }
            // Only a result of exactly 1 from addSetting counts as saved.
            return saved == 1;
        },
        py::arg("name"), py::arg("value"),
        "Sets `name` in the user's settings; whether the user's settings file was saved (the "
        "value holds for this process either way).");
    m.def(
        "items",
        [] {
            std::vector<std::pair<std::string, std::string>> settings;
            {
                Unlocked unlocked;
                settings = TQuonRegNT::listSettings();
            }
            return settings;
        },
        "Every text setting as (name, value) pairs, sorted by name.");
}

} // namespace foundation::python
