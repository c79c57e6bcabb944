// A small XML reader for application manifests: elements with their
// namespaces resolved (Windows matches manifest elements by namespace and
// local name, so a right name in a wrong namespace is ignored), attributes,
// text, comments and the XML declaration. No DTDs, no CDATA, and of
// references only the five predefined entities: a manifest needs none of
// the rest, and the reader refuses them rather than guess.
#pragma once

#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct XmlElement {
    std::string ns, name;                          // namespace URI, local name
    std::map<std::string, std::string> attributes; // by name as written; xmlns declarations left out
    std::string text;                              // the character data directly inside
    std::vector<XmlElement> children;

    // The children in namespace `ns` named `name`.
    std::vector<const XmlElement *> all(const std::string &childns, const std::string &childname) const
    {
        std::vector<const XmlElement *> found;
        for (const XmlElement &child : children)
            if (child.ns == childns && child.name == childname)
                found.push_back(&child);
        return found;
    }
    std::string attribute(const std::string &key) const
    {
        const auto it = attributes.find(key);
        return it == attributes.end() ? "<no " + key + ">" : it->second;
    }
};

namespace xml_detail {

struct Reader {
    const std::string &s;
    std::size_t at = 0;
    std::string error;

    bool fail(const std::string &why)
    {
        if (error.empty())
            error = why + " at byte " + std::to_string(at);
        return false;
    }
    bool starts(const char *text) const { return s.compare(at, std::char_traits<char>::length(text), text) == 0; }
    void skipspace()
    {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r' || s[at] == '\n'))
            at++;
    }
    // Comments, processing instructions (the declaration) and white space between elements.
    bool skipmisc()
    {
        for (;;) {
            skipspace();
            if (starts("<!--")) {
                const std::size_t end = s.find("-->", at + 4);
                if (end == std::string::npos)
                    return fail("unclosed comment");
                at = end + 3;
            } else if (starts("<?")) {
                const std::size_t end = s.find("?>", at + 2);
                if (end == std::string::npos)
                    return fail("unclosed declaration");
                at = end + 2;
            } else {
                return true;
            }
        }
    }
    std::string name()
    {
        const std::size_t start = at;
        while (at < s.size() && (std::isalnum(static_cast<unsigned char>(s[at])) || s[at] == ':' || s[at] == '_' ||
                                 s[at] == '-' || s[at] == '.'))
            at++;
        return s.substr(start, at - start);
    }
    bool decode(const std::string &raw, std::string *out)
    {
        static const std::pair<const char *, char> entities[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        for (std::size_t i = 0; i < raw.size();) {
            if (raw[i] != '&') {
                out->push_back(raw[i++]);
                continue;
            }
            bool known = false;
            for (const auto &[entity, c] : entities)
                if (raw.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
                    out->push_back(c);
                    i += std::char_traits<char>::length(entity);
                    known = true;
                    break;
                }
            if (!known)
                return fail("a reference this reader does not take");
        }
        return true;
    }

    // One element and everything inside it; `scope` maps prefixes ("" for
    // the default namespace) to namespace URIs.
    bool element(std::map<std::string, std::string> scope, XmlElement *out)
    {
        if (!starts("<"))
            return fail("an element expected");
        at++;
        const std::string qname = name();
        if (qname.empty())
            return fail("an element name expected");
        std::vector<std::pair<std::string, std::string>> attributes;
        for (;;) {
            skipspace();
            if (starts("/>") || starts(">"))
                break;
            const std::string key = name();
            skipspace();
            if (key.empty() || !starts("="))
                return fail("an attribute expected in <" + qname + ">");
            at++;
            skipspace();
            if (at >= s.size() || (s[at] != '"' && s[at] != '\''))
                return fail("a quoted value expected");
            const std::size_t end = s.find(s[at], at + 1);
            if (end == std::string::npos)
                return fail("unclosed value");
            std::string value;
            if (!decode(s.substr(at + 1, end - at - 1), &value))
                return false;
            at = end + 1;
            if (key == "xmlns")
                scope[""] = value;
            else if (key.rfind("xmlns:", 0) == 0)
                scope[key.substr(6)] = value;
            else
                attributes.emplace_back(key, value);
        }
        const std::size_t colon = qname.find(':');
        const std::string prefix = colon == std::string::npos ? "" : qname.substr(0, colon);
        const auto ns = scope.find(prefix);
        if (!prefix.empty() && ns == scope.end())
            return fail("undeclared prefix " + prefix);
        out->ns = ns == scope.end() ? "" : ns->second;
        out->name = colon == std::string::npos ? qname : qname.substr(colon + 1);
        for (const auto &[key, value] : attributes)
            if (!out->attributes.emplace(key, value).second)
                return fail("attribute " + key + " twice");
        if (starts("/>")) {
            at += 2;
            return true;
        }
        at++; // '>'
        for (;;) {
            const std::size_t lt = s.find('<', at);
            if (lt == std::string::npos)
                return fail("unclosed <" + qname + ">");
            if (!decode(s.substr(at, lt - at), &out->text))
                return false;
            at = lt;
            if (starts("</")) {
                at += 2;
                if (name() != qname)
                    return fail("</" + qname + "> expected");
                skipspace();
                if (!starts(">"))
                    return fail("'>' expected");
                at++;
                return true;
            }
            if (starts("<!--") || starts("<?")) {
                if (!skipmisc())
                    return false;
                continue;
            }
            if (starts("<!"))
                return fail("markup this reader does not take");
            out->children.emplace_back();
            if (!element(scope, &out->children.back()))
                return false;
        }
    }
};

} // namespace xml_detail

// Reads a document of one root element; false, with `error` saying where,
// when it is not well formed or holds what this reader does not take.
inline bool parsexml(const std::string &text, XmlElement *root, std::string *error)
{
    xml_detail::Reader reader{text, 0, ""};
    // A byte order mark may come first.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        reader.at = 3;
    const bool ok = reader.skipmisc() && reader.element({}, root) && reader.skipmisc() &&
                    (reader.at == text.size() || reader.fail("content after the root element"));
    *error = reader.error;
    return ok;
}
