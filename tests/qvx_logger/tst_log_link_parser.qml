import QtQuick
import QtTest
import "qrc:/qvx_logger/qml/QVX_Logger/log_link_parser.js" as LinkParser

TestCase {
    name: "LogLinkParser"

    function link(raw, href, type) {
        return {raw: raw, href: href, type: type}
    }

    function test_first_link_data() {
        const q = "\""
        return [
            {tag: "empty", message: "", expected: null},
            {tag: "null", message: null, expected: null},
            {tag: "undefined", message: undefined, expected: null},
            {tag: "plain words", message: "nothing to open here", expected: null},
            {tag: "one path component", message: "cwd=/tmp", expected: null},
            {tag: "two path components", message: "cwd=/tmp/work",
             expected: link("/tmp/work", "file:///tmp/work", "posixPath")},
            {tag: "url loses full stop", message: "see https://host/a/b?x=1. next",
             expected: link("https://host/a/b?x=1", "https://host/a/b?x=1", "http")},
            {tag: "url keeps letter case", message: "HTTPS://HOST/A",
             expected: link("HTTPS://HOST/A", "HTTPS://HOST/A", "http")},
            {tag: "balanced parenthesis kept", message: "(see https://host/wiki/Foo_(bar)) now",
             expected: link("https://host/wiki/Foo_(bar)", "https://host/wiki/Foo_(bar)", "http")},
            {tag: "angle brackets", message: "see <https://host/a>",
             expected: link("https://host/a", "https://host/a", "http")},
            {tag: "comma and full stop", message: "https://host/a,b.",
             expected: link("https://host/a,b", "https://host/a,b", "http")},
            {tag: "unmatched parenthesis cut", message: "(see https://host/a)",
             expected: link("https://host/a", "https://host/a", "http")},
            {tag: "unmatched bracket cut", message: "[see https://host/a]",
             expected: link("https://host/a", "https://host/a", "http")},
            {tag: "balanced brace kept", message: "{https://host/x{y}}",
             expected: link("https://host/x{y}", "https://host/x{y}", "http")},
            {tag: "closers cut down to the matched one", message: "see https://host/(a)))).",
             expected: link("https://host/(a)", "https://host/(a)", "http")},
            {tag: "mixed closers cut in turn", message: "https://host/a])}.)",
             expected: link("https://host/a", "https://host/a", "http")},
            {tag: "ftp", message: "ftp://host/a/b", expected: null},
            {tag: "single slash scheme", message: "http:/host", expected: null},
            {tag: "file url ends at space", message: "open file:///Users/me/a%20b/c d.txt",
             expected: link("file:///Users/me/a%20b/c", "file:///Users/me/a%20b/c", "fileUrl")},
            {tag: "file url lone percent", message: "file:///tmp/a%41%zz",
             expected: link("file:///tmp/a%41%zz", "file:///tmp/a%41%25zz", "fileUrl")},
            {tag: "file url with backslashes", message: "FILE://C:\\tmp\\x.log, done",
             expected: link("FILE://C:\\tmp\\x.log", "file://C:/tmp/x.log", "fileUrl")},
            {tag: "line and column", message: "error at /Users/me/src/main.cpp:42:7",
             expected: link("/Users/me/src/main.cpp", "file:///Users/me/src/main.cpp", "posixPath")},
            {tag: "colon after library", message: "loaded /usr/local/lib/libfoo.so: ok",
             expected: link("/usr/local/lib/libfoo.so", "file:///usr/local/lib/libfoo.so", "posixPath")},
            {tag: "double-quoted path with space", message: "open " + q + "/Users/me/My Documents/notes.txt" + q + " now",
             expected: link("/Users/me/My Documents/notes.txt", "file:///Users/me/My%20Documents/notes.txt", "posixPath")},
            {tag: "unterminated quote", message: "open " + q + "/Users/me/My Documents/notes.txt",
             expected: link("/Users/me/My", "file:///Users/me/My", "posixPath")},
            {tag: "apostrophe-quoted path", message: "open '/Users/me/My Documents/notes.txt' now",
             expected: link("/Users/me/My Documents/notes.txt", "file:///Users/me/My%20Documents/notes.txt", "posixPath")},
            {tag: "backtick-quoted path", message: "open `/Users/me/My Documents/notes.txt` now",
             expected: link("/Users/me/My Documents/notes.txt", "file:///Users/me/My%20Documents/notes.txt", "posixPath")},
            {tag: "stray backtick after path", message: "at /a/b` here",
             expected: link("/a/b", "file:///a/b", "posixPath")},
            {tag: "backtick inside url", message: "http://host/a`b",
             expected: link("http://host/a`b", "http://host/a`b", "http")},
            {tag: "parenthesised path", message: "(/usr/lib/x)",
             expected: link("/usr/lib/x", "file:///usr/lib/x", "posixPath")},
            {tag: "bracketed path", message: "[/usr/lib/x]",
             expected: link("/usr/lib/x", "file:///usr/lib/x", "posixPath")},
            {tag: "assigned parenthesised path", message: "x=(/a/b)",
             expected: link("/a/b", "file:///a/b", "posixPath")},
            {tag: "unmatched closers", message: "/a/b)c)",
             expected: link("/a/b)c", "file:///a/b)c", "posixPath")},
            {tag: "double slash skipped", message: "mixed //network/path and /one/two",
             expected: link("/one/two", "file:///one/two", "posixPath")},
            {tag: "relative path", message: "a/b/c", expected: null},
            {tag: "windows path with spaces", message: "C:\\Program Files\\App\\app.exe started",
             expected: link("C:\\Program Files\\App\\app.exe", "file:///C:/Program%20Files/App/app.exe", "winPath")},
            {tag: "quoted windows path", message: q + "C:\\Program Files\\App\\app.exe" + q + " --flag",
             expected: link("C:\\Program Files\\App\\app.exe", "file:///C:/Program%20Files/App/app.exe", "winPath")},
            {tag: "spaced directories", message: "C:\\dir name\\sub dir\\x",
             expected: link("C:\\dir name\\sub dir\\x", "file:///C:/dir%20name/sub%20dir/x", "winPath")},
            {tag: "dotted file name ends at space", message: "C:\\Users\\me\\file name.txt here",
             expected: link("C:\\Users\\me\\file name.txt", "file:///C:/Users/me/file%20name.txt", "winPath")},
            {tag: "dot then space then name", message: "C:\\a b.c d\\e",
             expected: link("C:\\a b.c", "file:///C:/a%20b.c", "winPath")},
            {tag: "dot then space then backslash", message: "C:\\a b.c \\e",
             expected: link("C:\\a b.c \\e", "file:///C:/a%20b.c%20/e", "winPath")},
            {tag: "forward slashes and full stop", message: "wrote C:/Users/me/report.txt. Done",
             expected: link("C:/Users/me/report.txt", "file:///C:/Users/me/report.txt", "winPath")},
            {tag: "lower-case drive", message: "go to c:/x",
             expected: link("c:/x", "file:///c:/x", "winPath")},
            {tag: "drive root", message: "C:\\",
             expected: link("C:\\", "file:///C:/", "winPath")},
            {tag: "drive alone", message: "C:", expected: null},
            {tag: "digit before drive", message: "9C:/x", expected: null},
            {tag: "letter before drive", message: "xC:\\x", expected: null},
            {tag: "underscore before drive", message: "_C:/x",
             expected: link("C:/x", "file:///C:/x", "winPath")},
            {tag: "line suffix", message: "C:\\a\\b:12:3",
             expected: link("C:\\a\\b", "file:///C:/a/b", "winPath")},
            {tag: "parenthesis and trailing word", message: "x (C:\\a\\b) y",
             expected: link("C:\\a\\b) y", "file:///C:/a/b)%20y", "winPath")},
            {tag: "tab ends path", message: "C:\\a\tb",
             expected: link("C:\\a", "file:///C:/a", "winPath")},
            {tag: "unc path", message: "share \\\\server\\share\\dir\\file.txt ok",
             expected: link("\\\\server\\share\\dir\\file.txt", "file://server/share/dir/file.txt", "winPath")},
            {tag: "unc with space", message: "\\\\ server", expected: null},
            {tag: "long path prefix", message: "\\\\?\\C:\\x",
             expected: link("C:\\x", "file:///C:/x", "winPath")},
            {tag: "url before path", message: "url http://host/a and /usr/lib/b",
             expected: link("http://host/a", "http://host/a", "http")},
            {tag: "path before url", message: "/usr/lib/b then http://host/a",
             expected: link("/usr/lib/b", "file:///usr/lib/b", "posixPath")},
        ]
    }

    function test_first_link(data) {
        const found = LinkParser.find_first_link(data.message)
        if (data.expected === null) {
            compare(found, null)
            return
        }
        verify(found !== null, "no link found")
        compare(Object.keys(found).sort(), ["href", "raw", "type"])
        compare(found.raw, data.expected.raw)
        compare(found.href, data.expected.href)
        compare(found.type, data.expected.type)
    }
}
