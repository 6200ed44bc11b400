#include "resources/SkinResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the generated registration functions where it stands,
// so it must be used outside any namespace.
SkinResources::SkinResources() { Q_INIT_RESOURCE(skin); }

SkinResources::~SkinResources() { Q_CLEANUP_RESOURCE(skin); }
