/*
 * Checks how a multipart/form-data body is split into values and files, from the boundary in a
 * Content-Type to the bytes of an uploaded file. Build frames parts as body text, a RequestBody
 * holds it, MultipartForm::Parse gives a form or an error text, and ReadAll reads a file back
 * through that form. ExpectGoodForm ties these steps to kParts, which the line-ending, truncation
 * and Context tests share. Later tests put delimiters around the point where a body leaves memory,
 * and fill a file with near-matches of the boundary.
 */
#include "web/multipart.h"

#include <gtest/gtest.h>

#include <string>

#include "web/context.h"
#include "web/limits.h"

namespace web {
namespace {

// A body of `parts` (name, filename or "", content) framed by `boundary`, lines ending in `nl`.
struct Part {
  std::string name;
  std::string filename;
  std::string content;
};

// One part {"a", "", "1"} with boundary "b" gives --b, the Content-Disposition line, an empty
// line, 1 and --b--, each ended by nl. Line ends inside a part's content are left alone, and names
// are put between quotes without escaping, so they must hold no quote themselves.
std::string Build(const std::vector<Part>& parts, const std::string& boundary,
                  const std::string& nl = "\r\n") {
  std::string body;
  for (const auto& part : parts) {
    body += "--" + boundary + nl;
    body += "Content-Disposition: form-data; name=\"" + part.name + "\"";
    if (!part.filename.empty()) body += "; filename=\"" + part.filename + "\"";
    body += nl;
    if (!part.filename.empty()) body += "Content-Type: application/octet-stream" + nl;
    // The first nl makes the empty line that ends the headers. The last one belongs to the next
    // delimiter, so a parser must not count it as content.
    body += nl + part.content + nl;
  }
  body += "--" + boundary + "--" + nl;
  return body;
}

// Collects the file through the callback of ReadFile and checks that no piece is larger than the
// chunk asked for. An empty Status from the callback means success and lets the reading go on.
std::string ReadAll(const MultipartForm& form, const FilePart& part, std::size_t chunk = 1u << 20) {
  std::string out;
  auto status = form.ReadFile(
      part,
      [&](std::string_view bytes) -> base::Status {
        EXPECT_LE(bytes.size(), chunk);
        out.append(bytes);
        return {};
      },
      chunk);
  EXPECT_TRUE(status.has_value()) << status.error().text();
  return out;
}

// The two "Data" parts stand apart so that the order of repeated values shows. The file's content
// holds a line starting with --XyZz and a --bndx within a line, which must not end the part when
// the boundary is XyZ or bnd. Its filename carries directories that the parser has to drop.
const std::vector<Part> kParts = {
    {"Mnemonic", "", "word list"},
    {"Data", "", "97"},
    {"file", "../../etc/report.txt", "line one\r\n--XyZz and --bndx\r\nline\x01three"},
    {"Data", "", "98"},
};

// Fits any form parsed from kParts, whatever the boundary or line end. A failed ASSERT leaves this
// function alone, and the calling test runs on.
void ExpectGoodForm(const MultipartForm& form) {
  EXPECT_EQ(form.Values().at("Mnemonic"), (std::vector<std::string>{"word list"}));
  EXPECT_EQ(form.Values().at("Data"), (std::vector<std::string>{"97", "98"}));
  auto file = form.File("file");
  ASSERT_TRUE(file.has_value()) << file.error().text();
  EXPECT_EQ((*file)->filename, "report.txt");
  EXPECT_EQ((*file)->field_name, "file");
  // Headers keep the order Build wrote them in: Content-Disposition first, then the Content-Type
  // that it adds for parts with a filename.
  ASSERT_EQ((*file)->header.size(), 2u);
  EXPECT_EQ((*file)->header[1].name, "Content-Type");
  EXPECT_EQ((*file)->header[1].value, "application/octet-stream");
  EXPECT_EQ(ReadAll(form, **file), kParts[2].content);
  // A second read must give the same bytes, so reading does not use the file up. The content is 39
  // bytes long, which takes at least 13 pieces of 3.
  EXPECT_EQ(ReadAll(form, **file, 3), kParts[2].content);
}

TEST(MultipartTest, ParsesValuesAndFileRangesWithCrLfOrLf) {
  for (std::string nl : {"\r\n", "\n"}) {
    SCOPED_TRACE(nl.size());
    // The trace shows 2 for CRLF and 1 for LF, as the line ends themselves would be unreadable.
    RequestBody body("preamble line\r\n" + Build(kParts, "XyZ", nl) + "epilogue --XyZ junk");
    // The text before the first boundary line is skipped, and the --XyZ after the closing
    // delimiter must not open another part. With LF framing the file still has CRLF inside, so
    // both kinds of line end meet in one body.
    auto form = MultipartForm::Parse(body, "XyZ");
    ASSERT_TRUE(form.has_value()) << form.error().text();
    ExpectGoodForm(**form);
  }
}

// The first three parts lack what makes a form field: the form-data disposition, a name, or the
// disposition header itself. The fourth shows that header names match in any letter case and that
// an empty filename makes a value, not a file.
TEST(MultipartTest, SkipsPartsWithoutAFormName) {
  std::string body_text =
      "--b\r\nContent-Disposition: attachment; name=\"x\"\r\n\r\nignored\r\n"
      "--b\r\nContent-Disposition: form-data\r\n\r\nno name\r\n"
      "--b\r\nX-Other: 1\r\n\r\nno disposition\r\n"
      "--b\r\ncontent-disposition: form-data; name=\"v\"; filename=\"\"\r\n\r\nvalue\r\n"
      "--b--";
  RequestBody body(body_text);
  auto form = MultipartForm::Parse(body, "b");
  ASSERT_TRUE(form.has_value()) << form.error().text();
  EXPECT_EQ((*form)->Values().size(), 1u);
  EXPECT_EQ((*form)->Values().at("v"), (std::vector<std::string>{"value"}));
  EXPECT_TRUE((*form)->Files().empty());
  // File looks among files alone, so the name of an existing value is still an error.
  auto missing = (*form)->File("v");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "http: no such file");
}

TEST(MultipartTest, MalformedBodiesGiveTexts) {
  struct Case {
    std::string body;
    std::string error;
  };
  // With boundary "b", --bx is no boundary line, so that body ends before a part is found. Once a
  // part has begun, running out of input is "unexpected EOF" instead. A malformed header line is
  // quoted up to 32 characters: 4000 times n becomes 32 and "...". The long line of h has no colon
  // either, but the header size limit is reported first.
  const Case cases[] = {
      {"", "multipart: NextPart: EOF"},
      {"no boundary at all", "multipart: NextPart: EOF"},
      {"--bx\r\n", "multipart: NextPart: EOF"},
      {"--b\r\nContent-Disposition: form-data; name=\"a\"\r\n", "unexpected EOF"},
      {"--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue", "unexpected EOF"},
      {"--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue\r\n--b", "unexpected EOF"},
      {"--b\r\nno colon here\r\n\r\nvalue\r\n--b--", "malformed MIME header line: no colon here"},
      {"--b\r\n" + std::string(4000, 'n') + "\r\n\r\nvalue\r\n--b--",
       "malformed MIME header line: " + std::string(32, 'n') + "..."},
      {"--b\r\nA: 1\r\n\r\nvalue\r\n--b  x\r\n",
       "multipart: expecting a new part after the boundary line"},
      {"--b\r\nA: 1\r\n" + std::string(kMaxPartHeaderBytes, 'h') + "\r\n\r\n\r\n--b--",
       "multipart: message too large"},
  };
  for (const auto& c : cases) {
    // Cut to 80 characters, since some bodies are thousands of bytes long.
    SCOPED_TRACE(c.body.substr(0, 80));
    RequestBody body(c.body);
    auto form = MultipartForm::Parse(body, "b");
    ASSERT_FALSE(form.has_value());
    EXPECT_EQ(form.error().text(), c.error);
  }
}

TEST(MultipartTest, EveryTruncationFailsCleanlyOrParsesTheCompleteParts) {
  std::string whole = Build(kParts, "bnd");
  // Starts with the empty body and stops one byte short of the whole text, so each parse sees an
  // incomplete body.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    RequestBody body(whole.substr(0, cut));
    auto form = MultipartForm::Parse(body, "bnd");
    // Only the final boundary without its line end may be cut off and still parse.
    if (form.has_value()) {
      // The body ends in CRLF, so the two cuts allowed here lose both of its bytes or the last
      // one. A shorter body has lost part of the closing --bnd-- and must fail.
      EXPECT_GE(cut, whole.size() - 2);
      ExpectGoodForm(**form);
    } else {
      EXPECT_FALSE(form.error().text().empty());
    }
  }
}

TEST(MultipartTest, LimitsValueBytesAndPartCount) {
  // Each value fits by itself, but two go over the limit: a limit of 10 would give 6 + 6 = 12.
  // This shows that the limit is on the sum over all values.
  std::string big(kMaxMultipartValueBytes / 2 + 1, 'v');
  RequestBody body(Build({{"a", "", big}, {"b", "", big}}, "b"));
  auto form = MultipartForm::Parse(body, "b");
  ASSERT_FALSE(form.has_value());
  EXPECT_EQ(form.error().text(), "multipart: message too large");

  std::vector<Part> many(kMaxMultipartParts + 1, Part{"f", "f.bin", "x"});
  RequestBody many_body(Build(many, "b"));
  form = MultipartForm::Parse(many_body, "b");
  ASSERT_FALSE(form.has_value());
  EXPECT_EQ(form.error().text(), "multipart: message too large");

  // One part fewer is exactly the limit, which is still accepted. All parts share the field name
  // "f", and each one still counts as a file of its own.
  many.pop_back();
  RequestBody allowed(Build(many, "b"));
  form = MultipartForm::Parse(allowed, "b");
  ASSERT_TRUE(form.has_value()) << form.error().text();
  EXPECT_EQ((*form)->Files().size(), kMaxMultipartParts);
}

TEST(MultipartTest, BoundaryFromContentType) {
  struct Case {
    std::string content_type;
    std::string want;  // the boundary, or the error text
    bool ok;
  };
  // Quotes allow a space and a semicolon in the boundary, and parameter names match in any letter
  // case. An empty boundary has two outcomes: without quotes the whole header is refused, while ""
  // in quotes counts as no boundary. A repeated parameter and an open quote are refused like a
  // wrong media type.
  const Case cases[] = {
      {"multipart/form-data; boundary=abc", "abc", true},
      {"Multipart/Form-Data;BOUNDARY=\"a b;c\"", "a b;c", true},
      {"multipart/form-data; charset=utf-8; boundary=x-y_z", "x-y_z", true},
      {"multipart/form-data", "no multipart boundary param in Content-Type", false},
      {"multipart/form-data; boundary=", "request Content-Type isn't multipart/form-data", false},
      {"multipart/form-data; boundary=\"\"", "no multipart boundary param in Content-Type", false},
      {"multipart/form-data; charset=utf-8", "no multipart boundary param in Content-Type", false},
      {"multipart/mixed; boundary=abc", "request Content-Type isn't multipart/form-data", false},
      {"application/json", "request Content-Type isn't multipart/form-data", false},
      {"multipart/form-data; boundary=\"abc", "request Content-Type isn't multipart/form-data",
       false},
      {"multipart/form-data; boundary=a; boundary=b",
       "request Content-Type isn't multipart/form-data", false},
      {"multipart/form-data; boundary=" + std::string(kMaxBoundaryBytes + 1, 'a'),
       "multipart: boundary too long", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type.substr(0, 80));
    auto got = MultipartForm::BoundaryOf(c.content_type);
    if (c.ok) {
      ASSERT_TRUE(got.has_value()) << got.error().text();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(), c.want);
    }
  }
}

TEST(MultipartTest, ContextParsesOnceAndRefusesOtherBodies) {
  Request request;
  request.method = "POST";
  request.headers.Add("Content-Type", "multipart/form-data; boundary=XyZ");
  request.body = RequestBody(Build(kParts, "XyZ"));
  Context ctx(request);
  auto first = ctx.Multipart();
  ASSERT_TRUE(first.has_value()) << first.error().text();
  auto second = ctx.Multipart();
  ASSERT_TRUE(second.has_value());
  // Both results point to a form, so equality means that the second call returned the one already
  // parsed.
  EXPECT_EQ(*first, *second);
  ExpectGoodForm(**first);

  Request plain;
  plain.method = "POST";
  Context plain_ctx(plain);
  // A request with no Content-Type at all gets the same text as one with another type.
  auto refused = plain_ctx.Multipart();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "request Content-Type isn't multipart/form-data");
}

// Bodies above the in-memory limit continue in a temporary file; parts must be found
// wherever the memory/file edge and the read windows fall.
TEST(MultipartTest, FindsPartsAcrossTheSpillEdgeAndEveryWindowAlignment) {
  const std::string boundary = "spill-boundary";
  std::string head =
      "--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"big.bin\"\r\n\r\n";
  std::string tail_parts =
      "\r\n--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"after\"\r\n\r\nlate value\r\n--" + boundary +
      "--\r\n";
  // The file content ends a few bytes before the memory limit, so its closing delimiter
  // straddles the edge between memory and the temporary file.
  std::size_t content_size = kBodyMemoryBytes - head.size() - 5;
  // The content ends 5 bytes before the limit. The delimiter is 18 bytes (CRLF, two dashes and the
  // 14 of the boundary), so 5 of them lie in memory and 13 in the file.
  std::string content(content_size, '\0');
  // Neighbouring bytes differ by 1 or 2 (index 42 gives 42, index 43 gives 44), so neither a CRLF
  // nor a double dash can arise by chance. The pattern does not repeat every 256 bytes, so a read
  // shifted by that much would show.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) >> 7);

  RequestBody body;
  ASSERT_TRUE(body.Append(head).has_value());
  ASSERT_TRUE(body.Append(content).has_value());
  ASSERT_TRUE(body.Append(tail_parts).has_value());
  ASSERT_FALSE(body.in_memory());

  // tail_parts is 100 bytes long, so the windows are 1 to 40 one by one, then 53, 66 and so on up
  // to 196. Small ones split each delimiter at many places, large ones hold several delimiters at
  // once.
  for (std::size_t window = 1; window <= 2 * tail_parts.size(); window += (window < 40 ? 1 : 13)) {
    SCOPED_TRACE(window);
    auto form = MultipartForm::Parse(body, boundary, window);
    ASSERT_TRUE(form.has_value()) << form.error().text();
    EXPECT_EQ((*form)->Values().at("after"), (std::vector<std::string>{"late value"}));
    auto file = (*form)->File("upload");
    ASSERT_TRUE(file.has_value());
    // Offsets count from the start of the whole body, and must not depend on the window.
    EXPECT_EQ((*file)->offset, head.size());
    EXPECT_EQ((*file)->size, content_size);
  }
  auto form = MultipartForm::Parse(body, boundary);
  ASSERT_TRUE(form.has_value()) << form.error().text();
  auto file = (*form)->File("upload");
  ASSERT_TRUE(file.has_value());
  // Compared inside EXPECT_TRUE so that a failure does not print both contents.
  EXPECT_TRUE(ReadAll(**form, **file) == content);
}

TEST(MultipartTest, FileEntirelyInTheSpilledPart) {
  const std::string boundary = "b";
  std::string filler(kBodyMemoryBytes, 'p');  // preamble fills memory
  // The leading CRLF ends the preamble's line. Without it the first boundary would follow the
  // filler in mid-line and would not count as a boundary line.
  std::string parts =
      "\r\n" + Build({{"f", "x.bin", std::string(3u << 20, 'z')}, {"v", "", "1"}}, boundary);
  RequestBody body;
  ASSERT_TRUE(body.Append(filler).has_value());
  ASSERT_TRUE(body.Append(parts).has_value());
  auto form = MultipartForm::Parse(body, boundary);
  ASSERT_TRUE(form.has_value()) << form.error().text();
  auto file = (*form)->File("f");
  ASSERT_TRUE(file.has_value());
  EXPECT_GT((*file)->offset, kBodyMemoryBytes);
  // The 3 MiB are more than ReadAll's default piece of 1 MiB, so the file arrives in at least
  // three pieces.
  EXPECT_TRUE(ReadAll(**form, **file) == std::string(3u << 20, 'z'));
  EXPECT_EQ((*form)->Values().at("v"), (std::vector<std::string>{"1"}));
}

// Near-matches of a long boundary everywhere must not make the search quadratic; this
// finishes in well under a second when the search is linear.
TEST(MultipartTest, HostileNearMatchesStayLinear) {
  const std::string boundary(70, 'a');
  // Agrees with the real delimiter in 73 of its 74 bytes and differs in the last, the worst case
  // for a search that starts over at each position.
  std::string near = "\r\n--" + std::string(69, 'a') + "b";
  std::string content;
  while (content.size() < (4u << 20)) content += near;
  // A long run of the boundary's own letter, without the line end and dashes that would make it a
  // delimiter.
  content += std::string(1u << 20, 'a');
  RequestBody body(Build({{"f", "f", content}}, boundary));
  auto form = MultipartForm::Parse(body, boundary);
  ASSERT_TRUE(form.has_value()) << form.error().text();
  auto file = (*form)->File("f");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ((*file)->size, content.size());
}

}  // namespace
}  // namespace web
