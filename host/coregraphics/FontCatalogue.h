#pragma once
// Inside the CoreGraphics layer: the font registration tells the text layer that fontconfig's fonts
// changed, so UIFont finds the new face and pango draws with it.
namespace coregraphics {
void fontCatalogueChanged();
}  // namespace coregraphics
