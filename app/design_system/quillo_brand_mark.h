#pragma once
// The product logo, scaled to fit a given height with its proportions kept.
// When the logo file is missing from the program folder the name is written
// in the primary colour instead, so a broken install still shows the brand.
#include <QLabel>

namespace quillo::app {

class AssetBundle;

class QuilloBrandMark : public QLabel {
    Q_OBJECT
public:
    static constexpr const char* kLogoAsset = "assets/branding/quillo_logo_full.png";

    explicit QuilloBrandMark(double height, QWidget* parent = nullptr);
    QuilloBrandMark(double height, const AssetBundle& assets, QWidget* parent = nullptr);

    bool hasLogo() const { return m_hasLogo; }

private:
    bool m_hasLogo = false;
};

}  // namespace quillo::app
