// Registers the skin compiled into the program (skin.qrc: the pictures, "logo.ico"
// and the style sheets "YaHei_app.css" and "SongTi_app.css", all under
// ":/skin/Resources/") for as long as the object lives.
//
// The resources sit in a static library, so nothing pulls them in by itself: the
// program keeps one SkinResources on main's stack, made right after the application
// object and before the style sheet is loaded, and destroyed after the last window,
// which unregisters them as the program ends. Registration is not counted: keep
// one object at a time.
#pragma once

class SkinResources {
 public:
  SkinResources();
  ~SkinResources();

  SkinResources(const SkinResources&) = delete;
  SkinResources& operator=(const SkinResources&) = delete;
};
