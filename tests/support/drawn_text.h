#pragma once
// The texts that a widget's paint events draw, as they draw them: after the toolkit's wrapping and
// eliding, each with the point where it starts.

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <climits>
#include <vector>

namespace zarfo::testing {

struct DrawnText {
    QPointF at;  // the start of the text's baseline, in the widget's pixels
    QString text;
};

namespace detail {

// Keeps the texts and draws nothing else.
class TextRecorder : public QPaintEngine {
  public:
    TextRecorder() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        texts.push_back({painter()->combinedTransform().map(p), item.text()});
    }
    Type type() const override { return User; }

    std::vector<DrawnText> texts;
};

// A surface of the widget's size and resolution, so that its texts are laid out as on screen.
class TextSurface : public QPaintDevice {
  public:
    explicit TextSurface(const QWidget& widget) : widget(widget) {}
    QPaintEngine* paintEngine() const override { return &recorder; }
    std::vector<DrawnText> texts() const { return recorder.texts; }

  protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
                return widget.width();
            case PdmHeight:
                return widget.height();
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
            case PdmDepth:
                return 32;
            case PdmNumColors:
                return INT_MAX;
            case PdmWidthMM:
                return widget.widthMM();
            case PdmHeightMM:
                return widget.heightMM();
            case PdmDpiX:
                return widget.logicalDpiX();
            case PdmDpiY:
                return widget.logicalDpiY();
            case PdmPhysicalDpiX:
                return widget.physicalDpiX();
            case PdmPhysicalDpiY:
                return widget.physicalDpiY();
        }
        return 0;
    }

  private:
    const QWidget& widget;
    mutable TextRecorder recorder;
};

}  // namespace detail

// What `widget` draws of text when it paints itself whole, its children left out.
inline std::vector<DrawnText> drawnTexts(QWidget& widget) {
    detail::TextSurface surface(widget);
    widget.render(&surface, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return surface.texts();
}

}  // namespace zarfo::testing
