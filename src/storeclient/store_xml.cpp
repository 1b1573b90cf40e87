#include "storeclient/store_xml.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include "storeclient/errors.h"

namespace storeclient {
namespace {

// Loads `body` and checks the root element's name.
base::Result<pugi::xml_node> LoadRoot(pugi::xml_document& document, std::string_view body,
                                      std::string_view root_name) {
  pugi::xml_parse_result parsed = document.load_buffer(body.data(), body.size());
  if (!parsed) {
    return base::Fail(
        errors::XmlSyntax(static_cast<std::size_t>(parsed.offset), parsed.description()));
  }
  pugi::xml_node root = document.document_element();
  if (root_name != root.name()) {
    return base::Fail(errors::XmlUnexpectedRoot(root_name, root.name()));
  }
  return root;
}

std::string ChildText(pugi::xml_node node, const char* name) {
  // pugixml gives a null node for a missing child and "" for its text, so a missing element and an
  // empty one look the same.
  return node.child(name).text().as_string();
}

}  // namespace

std::string EscapeXmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Read as unsigned so that bytes from 0x80 up are not taken for control characters; UTF-8
  // sequences pass through unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      // Written as a reference because XML parsers turn a literal carriage return into a line
      // feed.
      case '\r': out += "&#xD;"; break;
      default:
        // XML 1.0 cannot hold the remaining characters below 0x20 even as references, so they, and
        // 0x7f with them, become U+FFFD.
        if (c < 0x20 || c == 0x7f) {
          out += "\xEF\xBF\xBD";
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out;
}

std::string CompleteMultipartUploadXml(const std::vector<CompletedPart>& parts) {
  std::string xml = "<CompleteMultipartUpload>";
  for (const CompletedPart& part : parts) {
    xml += "<Part>";
    // A part without an ETag is still listed, by its number alone.
    if (!part.etag.empty()) xml += "<ETag>" + EscapeXmlText(part.etag) + "</ETag>";
    xml += fmt::format("<PartNumber>{}</PartNumber></Part>", part.number);
  }
  xml += "</CompleteMultipartUpload>";
  return xml;
}

base::Result<InitiateMultipartUploadResult> ParseInitiateResult(std::string_view body) {
  InitiateMultipartUploadResult result;
  // An empty body counts as a result with blank fields, not as a syntax error.
  if (body.empty()) return result;
  pugi::xml_document document;
  BASE_ASSIGN_OR_RETURN(pugi::xml_node root,
                        LoadRoot(document, body, "InitiateMultipartUploadResult"));
  result.bucket = ChildText(root, "Bucket");
  result.key = ChildText(root, "Key");
  result.upload_id = ChildText(root, "UploadId");
  return result;
}

base::Result<CompleteMultipartUploadResult> ParseCompleteResult(std::string_view body) {
  CompleteMultipartUploadResult result;
  if (body.empty()) return result;
  pugi::xml_document document;
  BASE_ASSIGN_OR_RETURN(pugi::xml_node root,
                        LoadRoot(document, body, "CompleteMultipartUploadResult"));
  result.location = ChildText(root, "Location");
  result.bucket = ChildText(root, "Bucket");
  result.key = ChildText(root, "Key");
  result.etag = ChildText(root, "ETag");
  return result;
}

ErrorBody ParseErrorBody(std::string_view body) {
  ErrorBody error;
  pugi::xml_document document;
  auto root = LoadRoot(document, body, "Error");
  // A failed request may bring a body that is empty or not XML; blank fields keep that from
  // becoming a second error.
  if (!root.has_value()) return error;
  error.code = ChildText(*root, "Code");
  error.message = ChildText(*root, "Message");
  error.resource = ChildText(*root, "Resource");
  error.request_id = ChildText(*root, "RequestId");
  error.trace_id = ChildText(*root, "TraceId");
  return error;
}

}  // namespace storeclient
