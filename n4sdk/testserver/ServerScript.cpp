/*
 * Reads an INI script and walks its sections in file order. [server] keys set the numbers, each
 * software section is kept, and each notice section becomes a one-row text table with its delay.
 * After the walk, the software list gets one text column per key seen in any software section, in
 * first-seen order, and one row per section. Only an unreadable file is an error. A number that
 * does not parse keeps its earlier value.
 */
#include "ServerScript.h"

#include "FileIo.h"
#include "IniDocument.h"
#include "IniText.h"

namespace n4sdk::testserver {
namespace {

// A prefix is compared with the same rule ini::namesEqual applies to whole names.
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ini::namesEqual(text.substr(0, prefix.size()), prefix);
}

int intOr(std::string_view text, int fallback) {
  int value = 0;
  return ini::parseInt(text, &value) ? value : fallback;
}

}  // namespace

bool ServerScript::load(const std::string& path, std::string* error) {
  std::string text;
  if (!readWholeFile(path.c_str(), &text)) {
    *error = "cannot read " + path;
    return false;
  }
  IniDocument document = IniDocument::parse(text);
  std::vector<std::string> softwareFields;
  std::vector<const IniDocument::Section*> software;
  for (const IniDocument::Section& section : document.sections()) {
    if (ini::namesEqual(section.name, "server")) {
      for (const auto& entry : section.entries) {
        // If a key repeats, the last value that parses wins.
        if (ini::namesEqual(entry.key, "online_count")) onlineCount = intOr(entry.value, onlineCount);
        if (ini::namesEqual(entry.key, "max_connection")) maxConnection = intOr(entry.value, maxConnection);
        if (ini::namesEqual(entry.key, "load_delay_ms")) loadDelayMs = intOr(entry.value, loadDelayMs);
      }
    } else if (startsWith(section.name, "software")) {
      software.push_back(&section);
      for (const auto& entry : section.entries) {
        bool known = false;
        // Software field names are matched by exact bytes, not by ini::namesEqual.
        for (const auto& field : softwareFields) known = known || field == entry.key;
        if (!known) softwareFields.push_back(entry.key);
      }
    } else if (startsWith(section.name, "notice")) {
      PushTable notice;
      std::vector<PushTable::Value> row;
      int delaySeconds = 0;
      for (const auto& entry : section.entries) {
        if (ini::namesEqual(entry.key, "after_seconds")) {
          // after_seconds only sets the delay and is not a field. 5 becomes 5000 ms when stored
          // below.
          delaySeconds = intOr(entry.value, 0);
          continue;
        }
        notice.field(entry.key);
        row.emplace_back(entry.value);
      }
      notice.row(std::move(row));
      notices.emplace_back(delaySeconds * 1000, std::move(notice));
    }
  }
  // The table is rebuilt from scratch so its fields follow this file alone.
  softwareList = PushTable();
  for (const auto& field : softwareFields) softwareList.field(field);
  for (const IniDocument::Section* section : software) {
    std::vector<PushTable::Value> row;
    for (const auto& field : softwareFields) {
      std::string value;
      for (const auto& entry : section->entries) {
        // If a key repeats within a section, its last value is used. A key the section lacks stays
        // "".
        if (entry.key == field) value = entry.value;
      }
      row.emplace_back(std::move(value));
    }
    softwareList.row(std::move(row));
  }
  return true;
}

void ServerScript::applyTo(TestPushServer& server) const {
  server.setOnlineCount(onlineCount);
  server.setMaxConnection(maxConnection);
  // The load query stays a normal reply and is only delayed. It is scripted only for a positive
  // delay.
  if (loadDelayMs > 0) server.script(TestPushServer::kLoadQuery, FunctionScript{Reply::kNormal, loadDelayMs});
  server.setSoftwareList(softwareList);
  server.setSubscribeNotices(notices);
}

}  // namespace n4sdk::testserver
