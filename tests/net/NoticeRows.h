// The fields of a pushed notice row (20520) in the server's order, for tests that
// push notices through the test push server.
#pragma once

#include <TestPushServer.h>

// An empty notice table: kind, title, content, hold seconds, page file, send date,
// stock code, software id, announced version.
inline n4sdk::testserver::PushTable NoticeTable() {
  return n4sdk::testserver::PushTable()
      .field("c_indextype", 'I')
      .field("vc_title")
      .field("vc_sub_content")
      .field("l_close_second", 'I')
      .field("vc_filepath")
      .field("l_send_date")
      .field("vc_code")
      .field("vc_softid")
      .field("vc_soft_version");
}
