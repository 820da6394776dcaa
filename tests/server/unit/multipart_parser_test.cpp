// The form parser gives the same parts however the body is split, refuses what it must with a
// detail, and holds a bounded few bytes whatever the body is.

#include "http/multipart_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessavane::server {
namespace {

using Parts = std::vector<std::pair<std::string, std::string>>;

// Sink that keeps each part as a name and data pair in arrival order; append always extends the
// last part begun, so the parser must call begin_part before any append for that part.
struct Recorder : MultipartSink {
    Parts parts;
    void begin_part(const std::string& name) override { parts.emplace_back(name, ""); }
    void append(const char* data, std::size_t size) override { parts.back().second.append(data, size); }
};

// Everything one parse ends with: the parts the sink saw and the refusal detail from finish, or
// nullopt when the body was accepted. The defaulted equality lets a parse fed in pieces be
// compared with the whole parse in one check.
struct Outcome {
    Parts parts;
    std::optional<std::string> refusal;
    bool operator==(const Outcome&) const = default;
};

// The body fed in pieces of `piece` bytes (0: whole).
Outcome parse(const std::string& boundary, const std::string& body, std::size_t piece = 0) {
    Recorder recorder;
    MultipartParser parser(boundary, recorder);
    // A piece of 0 makes the step one byte longer than the body, so the loop feeds the whole body
    // once; for example, a 10-byte body gets step 11 and a single feed of 10 bytes. An empty body
    // is never fed, and only finish runs.
    const std::size_t step = piece == 0 ? body.size() + 1 : piece;
    // The last feed is cut to what remains, so a 10-byte body in pieces of 3 is fed as 3, 3, 3 and
    // 1 bytes.
    for (std::size_t at = 0; at < body.size(); at += step) parser.feed(body.data() + at, std::min(step, body.size() - at));
    // finish runs after every feed, so its result judges the whole body, including a body that
    // stops inside a part or a delimiter.
    return Outcome{recorder.parts, parser.finish()};
}

// One part: its opening delimiter, a quoted name, then the data and a CRLF. That CRLF opens the
// next delimiter, so a run of parts needs only --boundary-- after it to be complete.
std::string part(const std::string& name, const std::string& data, const std::string& boundary = "bound") {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + data + "\r\n";
}

TEST(MultipartParser, ReadsFormsAndRefusesWhatItMust) {
    const std::string nested = "表单字段不能是嵌套的 multipart 内容";
    const std::string malformed = "表单格式错误";
    const std::string unnamed = "表单字段缺少名称";
    // File data with a NUL, a high byte, bare CRs and runs that begin like the delimiter but stop
    // short of it; the first case expects all of it back as the file part's data.
    const char raw[] = "\0\r\n--boun\rd\r\n\r\n--bounce\r\r\n-\xFF";
    // sizeof raw - 1 drops only the array's closing NUL, keeping the leading NUL and every byte
    // written.
    const std::string binary(raw, sizeof raw - 1);
    std::string many_parts;
    Parts many;
    // 32 parts are still taken; the 33-part case below is refused after the sink has already seen
    // these same 32.
    for (int i = 0; i < 32; ++i) {
        many_parts += part("p" + std::to_string(i), "v");
        many.emplace_back("p" + std::to_string(i), "v");
    }
    // 70 characters is the longest boundary taken; the Content-Type test below refuses 71.
    const std::string long_boundary(70, 'z');

    struct Case {
        const char* name;
        std::string boundary;
        std::string body;
        Parts parts;  // what the sink got, refused or not
        std::optional<std::string> refusal;
    };
    // Each refusal is checked with the parts the sink got before it. A refusal at a part's headers
    // leaves that part out, as with the nested or unnamed parts. A refusal found after a part's
    // data, as with no end or a cut delimiter, keeps the parts already read.
    const std::vector<Case> cases = {
        {"text fields and a file part", "bound",
         part("file_id", "f-1") + part("chunk_index", "0") +
             "--bound\r\nContent-Disposition: form-data; name=\"file\"; filename=\"c\"\r\n"
             "Content-Type: application/octet-stream\r\n\r\n" + binary + "\r\n--bound--\r\n",
         {{"file_id", "f-1"}, {"chunk_index", "0"}, {"file", binary}}, std::nullopt},
        {"preamble, padding and epilogue", "bound",
         "ignored\r\n--bound \t\r\nContent-Disposition: form-data; name=a\r\n\r\nx\r\n--bound--  \r\nafter",
         {{"a", "x"}}, std::nullopt},
        {"names as the clients write them", "bound",
         "--bound\r\ncontent-disposition: Form-Data; filename=\"x;y\"; NAME=\"a\\\"b\"\r\n\r\n\r\n"
         "--bound\r\nContent-Disposition:form-data;name=plain\r\nContent-Type: text/plain\r\n\r\n1\r\n--bound--",
         {{"a\"b", ""}, {"plain", "1"}}, std::nullopt},
        {"the longest file name the client sends, escaped", "bound",
         "--bound\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + [] {
             // 255 copies of %22 give 765 bytes of file name before the suffix; this case passes,
             // so a header line this long stays within the bound that the 5000-byte name exceeds.
             std::string escaped;
             for (int i = 0; i < 255; ++i) escaped += "%22";
             return escaped;
         }() + ".part.99999\"\r\nContent-Type: application/octet-stream\r\n\r\nx\r\n--bound--",
         {{"file", "x"}}, std::nullopt},
        {"no parts at all", "bound", "--bound--\r\n", {}, std::nullopt},
        {"the longest boundary", long_boundary, part("a", "1", long_boundary) + "--" + long_boundary + "--",
         {{"a", "1"}}, std::nullopt},
        {"32 parts", "bound", many_parts + "--bound--", many, std::nullopt},
        {"33 parts", "bound", many_parts + part("p32", "v") + "--bound--", many, "表单字段过多"},
        {"a nested multipart part", "bound",
         part("a", "1") + "--bound\r\nContent-Disposition: form-data; name=\"b\"\r\n"
                          "Content-Type: Multipart/Mixed; boundary=inner\r\n\r\n--inner\r\n\r\nx\r\n--inner--\r\n"
                          "\r\n--bound--\r\n",
         {{"a", "1"}}, nested},
        {"a header line past its bound", "bound",
         "--bound\r\nContent-Disposition: form-data; name=\"" + std::string(5000, 'n') + "\"\r\n\r\nx\r\n--bound--",
         {}, "表单字段的头部过长"},
        {"17 header lines", "bound",
         [] {
             // The Content-Disposition line plus 16 extra lines makes 17 header lines, which the
             // parser refuses as too many.
             std::string body = "--bound\r\nContent-Disposition: form-data; name=a\r\n";
             for (int i = 0; i < 16; ++i) body += "X-Extra: 1\r\n";
             return body + "\r\nx\r\n--bound--";
         }(),
         {}, "表单字段的头部过多"},
        {"a part without a name", "bound", "--bound\r\n\r\nx\r\n--bound--", {}, unnamed},
        {"a disposition without a name", "bound", "--bound\r\nContent-Disposition: form-data\r\n\r\nx\r\n--bound--",
         {}, unnamed},
        {"an empty name", "bound", part("", "x") + "--bound--", {}, unnamed},
        {"an attachment, not form data", "bound",
         "--bound\r\nContent-Disposition: attachment; name=a\r\n\r\nx\r\n--bound--", {}, unnamed},
        {"no end", "bound", part("a", "1"), {{"a", "1"}}, malformed},
        {"a body cut in a delimiter", "bound", part("a", "1") + "--bou", {{"a", "1"}}, malformed},
        {"another boundary", "bound", "--other\r\nContent-Disposition: form-data; name=a\r\n\r\nb\r\n--other--", {},
         malformed},
        {"a delimiter run on into text", "bound", part("a", "1") + "--boundx\r\n", {{"a", "1"}}, malformed},
        {"a header line ended by LF alone", "bound", "--bound\nContent-Disposition: form-data; name=a\n\nx\r\n--bound--",
         {}, malformed},
        {"an unended quote", "bound", "--bound\r\nContent-Disposition: form-data; name=\"a\r\n\r\nx\r\n--bound--", {},
         unnamed},
    };
    for (const auto& c : cases) {
        const Outcome whole = parse(c.boundary, c.body);
        EXPECT_EQ(whole.refusal, c.refusal) << c.name;
        EXPECT_EQ(whole.parts, c.parts) << c.name;
        // Each piece size must give exactly the whole parse's parts and refusal. Pieces of 1 to 7
        // bytes split every delimiter, CRLF and header across feeds, and 64-byte pieces split only
        // some of them.
        for (const std::size_t piece : {1, 2, 3, 7, 64}) {
            EXPECT_EQ(parse(c.boundary, c.body, piece), whole) << c.name << " in pieces of " << piece;
        }
    }
}

TEST(MultipartParser, HoldsABoundedFewBytesWhateverTheBody) {
    // Each body is long enough to tempt buffering: 1 << 20 is 1 MiB of CRs, dashes that could
    // begin a delimiter, a header line that never ends, or a thousand parts each declaring a
    // nested multipart type with a 60-character boundary.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a long preamble", std::string(1 << 20, '\r')},
        {"a long part", part("a", std::string(1 << 20, '-')) + "--bound--"},
        {"a part of CRs and dashes", part("a", std::string(1 << 19, '\r') + std::string(1 << 19, '-'))},
        {"an endless header line", "--bound\r\nX: " + std::string(1 << 20, 'h')},
        {"nested parts, one after another",
         [] {
             std::string body;
             for (int i = 0; i < 1000; ++i) {
                 body += "--bound\r\nContent-Disposition: form-data; name=n\r\nContent-Type: multipart/mixed; "
                         "boundary=" + std::string(60, 'i') + "\r\n\r\n";
             }
             return body;
         }()},
    };
    for (const auto& [name, body] : cases) {
        Recorder recorder;
        MultipartParser parser("bound", recorder);
        // The body is fed in 4096-byte pieces with the last one cut to what remains. held_bytes is
        // checked after every feed, so the bound holds while the body arrives, not only at the
        // end. No case calls finish.
        for (std::size_t at = 0; at < body.size(); at += 4096) {
            parser.feed(body.data() + at, std::min<std::size_t>(4096, body.size() - at));
            ASSERT_LE(parser.held_bytes(), MultipartParser::kMaxHeldBytes) << name;
        }
    }
}

// multipart_boundary takes the boundary parameter of a Content-Type or gives nullopt. The cases
// show that the parameter name is matched without regard to case and quotes are removed. They also
// refuse a boundary over 70 characters, a trailing space inside quotes, an empty value, an
// unclosed quote, and characters such as @ or CR.
TEST(MultipartParser, TakesTheBoundaryOfAContentTypeWithinItsRules) {
    const std::string longest(70, 'b');
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"multipart/form-data; boundary=abc", "abc"},
        {"multipart/form-data; BOUNDARY=abc", "abc"},
        {"multipart/form-data;charset=utf-8;boundary=----x'()+_,-./:=?", "----x'()+_,-./:=?"},
        {"multipart/form-data; boundary=\"a b\"", "a b"},
        {"multipart/form-data; boundary=" + longest, longest},
        {"multipart/form-data; boundary=" + longest + "b", std::nullopt},
        {"multipart/form-data; boundary=\"ab \"", std::nullopt},
        {"multipart/form-data; boundary=", std::nullopt},
        {"multipart/form-data; boundary=\"\"", std::nullopt},
        {"multipart/form-data; boundary=a@b", std::nullopt},
        {"multipart/form-data; boundary=\"a\rb\"", std::nullopt},
        {"multipart/form-data; boundary=\"abc", std::nullopt},
        {"multipart/form-data", std::nullopt},
        {"multipart/form-data; charset=utf-8", std::nullopt},
    };
    for (const auto& [type, boundary] : cases) EXPECT_EQ(multipart_boundary(type), boundary) << type;
}

}  // namespace
}  // namespace tessavane::server
