// A form route keeps of its body only the text fields it reads (the first part of each, cut one
// byte past 4 KiB) and its file part; every other part is read and dropped, so that a form of
// long unused names and values costs the server nothing.

#include "http/upload_form.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "http/multipart_parser.h"

namespace tessavane::server {
namespace {

std::string part(const std::string& name, const std::string& data) {
    return "--bound\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + data + "\r\n";
}

// Parts of 4,000-byte names that no route reads, each with 4 KiB of text.
std::string unused_parts(int count) {
    std::string parts;
    for (int i = 0; i < count; ++i) parts += part(std::to_string(i) + std::string(4000, 'n'), std::string(4096, 'v'));
    return parts;
}

TEST(FormCollector, KeepsOnlyTheTextFieldsItsRouteReads) {
    UploadTarget upload{"file", 1 << 20, [] { return StagedChunk::create(::testing::TempDir()); }, {},
                        {"file_id", "chunk_index"}};
    UploadTarget record;
    record.text_parts = {"file_id", "file_name"};
    struct Case {
        const char* name;
        const UploadTarget& target;
        std::string body;
        std::map<std::string, std::string> texts;
        std::size_t file_bytes;  // 0: no file part kept
    };
    const std::vector<Case> cases = {
        {"a chunk upload among unused parts", upload,
         unused_parts(29) + part("file_id", "f-1") + part("chunk_index", "7") + part("file", std::string(1000, 'c')),
         {{"file_id", "f-1"}, {"chunk_index", "7"}},
         1000},
        {"unused parts only", upload, unused_parts(31), {}, 0},
        {"a field sent twice, one past its bound, a file part the route does not take", record,
         part("file_id", "a") + unused_parts(27) + part("file_id", "b") + part("file_name", std::string(5000, 'x')) +
             part("file", "c"),
         {{"file_id", "a"}, {"file_name", std::string(4097, 'x')}},
         0},
    };
    for (const auto& c : cases) {
        FormCollector collector(c.target);
        MultipartParser parser("bound", collector);
        const std::string body = c.body + "--bound--\r\n";
        parser.feed(body.data(), body.size());
        auto form = collector.finish(parser.finish());
        ASSERT_TRUE(form.ok()) << c.name << ": " << form.error().detail;
        EXPECT_TRUE(form.value().texts == c.texts) << c.name << ": keeps " << form.value().texts.size() << " parts";
        EXPECT_EQ(form.value().file ? form.value().file->size() : 0, c.file_bytes) << c.name;
    }
}

}  // namespace
}  // namespace tessavane::server
