#include "update/check.hpp"

#include <unistd.h>

#include <cstdlib>

#include "base/http_client.hpp"
#include "update/version.hpp"

namespace lanto::update {

Result<Latest> latest(const Context& ctx, const Site& site, std::string_view current) {
  auto c = ctx.with_timeout(std::chrono::seconds(15));
  httpc::Request req;
  req.url = site.base_url + "/downloads/version.txt";
  req.max_body = 64;
  auto res = httpc::fetch(c, req);
  if (!res) return fail(res.error());
  if (res->status != 200) return fail("version.txt: " + res->status_line);
  Latest out;
  out.version = version_file_text(res->body);
  out.newer = is_newer(current, out.version);
  return out;
}

Outcome supported(const std::string& install_dir) {
  std::string probe = install_dir + "/.lanto-update-XXXXXX";
  int fd = mkstemp(probe.data());
  if (fd < 0)
    return fail("нет прав на запись в папку с программой — обновите через установщик с сайта");
  close(fd);
  unlink(probe.c_str());
  return {};
}

}  // namespace lanto::update
