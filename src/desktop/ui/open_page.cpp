/*
 * Fetches a torrent's description on a background thread behind a dialog, then pushes a page of
 * its files or tells why it could not be opened. The entry points differ in the fetch they pass;
 * dialog, message and page are handled in one shared answer callback on the UI thread.
 */
#include "desktop/ui/open_page.hpp"

#include <QPointer>

#include "base/log.hpp"
#include "base/text.hpp"
#include "desktop/text/open_texts.hpp"
#include "desktop/ui/load.hpp"
#include "desktop/ui/player_dialog.hpp"
#include "desktop/ui/release_page.hpp"
#include "desktop/ui/shell.hpp"
#include "desktop/ui/theme.hpp"

namespace lanto::desktop {

namespace {

// The dialog while the service opens it; its "Отмена" drops the answer.
void open_with_dialog(const PageContext& pages, const QString& status,
                      std::function<Result<TorrentInfo>()> fetch) {
  Title shown;
  shown.name = "Раздача";
  QPointer<PlayerDialog> d = new PlayerDialog(pages.pictures, shown, {}, &pages.shell);
  d->open();
  d->set_status(status, -1);
  // Taken before the fetch starts and held by shared pointer, so the answer can still read it
  // after the dialog is gone.
  auto cancelled = d->cancelled();
  // With the shell as guard, the callback is skipped once the window is gone, so the references in
  // the copied context are not used then.
  in_background<Result<TorrentInfo>>(
      &pages.shell, std::move(fetch), [pages, d, cancelled](Result<TorrentInfo> got) {
        if (d) {
          d->hide();
          d->deleteLater();
        }
        // Cancelling does not stop the request; its answer, refusals included, is dropped here.
        if (*cancelled) return;
        if (!got) {
          log::warn("opening refused", {{"err", got.error()}});
          return pages.shell.inform(QString::fromUtf8("Не получилось открыть"),
                                    qs(open_error_text(got.error())));
        }
        log::info("opened", {{"hash", got->hash.hex()}, {"name", got->name}});
        pages.shell.push(raw_files_page(pages, got->hash, got->name, got->files,
                                        torrent_title(got->hash, got->name)));
      });
}

}  // namespace

bool is_magnet_text(const std::string& text) {
  return text::starts_with_any_case(text, "magnet:?");
}

void open_handed(const PageContext& pages, const Source& handed) {
  log::info("opening a hand-over", {{"kind", handed.kind}});
  ApiClient& client = pages.client;
  open_with_dialog(pages, QString::fromUtf8("Открываем раздачу…"),
                   [&client, handed]() -> Result<TorrentInfo> {
                     // Built inside the fetch, so a source that cannot become a request is
                     // reported the same way as a refusal by the service.
                     auto request = open_request_of(handed);
                     if (!request) return fail(request.error());
                     return client.open(*request);
                   });
}

void open_torrent(const PageContext& pages, const InfoHash& hash) {
  ApiClient& client = pages.client;
  open_with_dialog(pages, QString::fromUtf8("Открываем раздачу…"),
                   [&client, hash] { return client.torrent(hash); });
}

}  // namespace lanto::desktop
