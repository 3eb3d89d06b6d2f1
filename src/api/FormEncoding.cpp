/*
 * Builds form-encoded request text from name and value pairs: form_urlencode joins the pairs with
 * & and passes both halves of each through append_form_component, so a literal & or = in the data
 * cannot split a field.
 */
#include "api/FormEncoding.h"

namespace BraskLauncher {

void append_form_component(std::string& out, std::string_view component) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : component) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '*' || c == '-' || c == '.' || c == '_';
        if (plain) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // High four bits first, then the low four: byte 0xC3 becomes %C3.
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
}

std::string form_urlencode(const FormFields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        append_form_component(out, name);
        out += '=';
        append_form_component(out, value);
    }
    return out;
}

}  // namespace BraskLauncher
