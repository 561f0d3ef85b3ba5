#include "desktop/ui/icons.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <utility>

#include "base/logo.hpp"

extern "C" const char lanto_icon_font_begin[];
extern "C" const char lanto_icon_font_end[];

namespace lanto::desktop {

namespace {

QString& family() {
  static QString f;
  return f;
}

// The font's ligature for each name of the toolkit's icon set.
QString glyph(const QString& name) {
  static const QHash<QString, QString> kGlyphs = {
      {"home", "home"},
      {"mediaVideo", "movie"},
      {"mediaPlay", "live_tv"},
      {"mediaPhoto", "animation"},
      {"computer", "tv"},
      {"settings", "settings"},
      {"logout", "logout"},
      {"arrowBack", "arrow_back"},
      {"arrowForward", "arrow_forward"},
      {"search", "search"},
      {"download", "download"},
      {"viewRefresh", "refresh"},
      {"cancel", "close"},
      {"contentCopy", "content_copy"},
  };
  return kGlyphs.value(name, "help_outline");
}

}  // namespace

void load_icon_font() {
  if (!family().isEmpty()) return;
  QByteArray data(lanto_icon_font_begin,
                  static_cast<qsizetype>(lanto_icon_font_end - lanto_icon_font_begin));
  int id = QFontDatabase::addApplicationFontFromData(data);
  QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
  family() = families.isEmpty() ? QString("Material Icons") : families.front();
}

QIcon theme_icon(const QString& name, const QColor& color) {
  // Drawn once per name and colour: shelves and file rows ask for the same
  // few again and again (UI thread only).
  static QHash<QPair<QString, QRgb>, QIcon> drawn;
  auto key = qMakePair(name, color.rgba());
  if (auto it = drawn.constFind(key); it != drawn.constEnd()) return *it;
  load_icon_font();
  // Drawn in a fixed colour, so the disabled look is drawn too (faded).
  QColor faded = color;
  faded.setAlpha(color.alpha() / 3);
  QIcon icon;
  for (int size : {16, 24, 32, 48}) {
    for (auto [mode, ink] : {std::pair{QIcon::Normal, color}, std::pair{QIcon::Disabled, faded}}) {
      QPixmap pm(size, size);
      pm.fill(Qt::transparent);
      QPainter p(&pm);
      QFont f(family());
      f.setPixelSize(size);
      p.setFont(f);
      p.setPen(ink);
      p.drawText(pm.rect(), Qt::AlignCenter, glyph(name));
      p.end();
      icon.addPixmap(pm, mode);
    }
  }
  drawn.insert(key, icon);
  return icon;
}

QIcon app_icon() {
  std::string_view logo = logo_png();
  QImage image =
      QImage::fromData(reinterpret_cast<const uchar*>(logo.data()), static_cast<int>(logo.size()));
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace lanto::desktop
