// Decoder choice: NVIDIA, Intel Quick Sync or software, kept in the
// per-user decoder file (kvsettings).
#pragma once

#include "panoplayer/DecoderKind.h"

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class DecodeDialog;
}
namespace kvplatform {
class SystemInfo;
}
class TypeBar;

class DecodeDialog : public QDialog {
    Q_OBJECT

public:
    explicit DecodeDialog(QWidget* parent = nullptr);
    ~DecodeDialog() override;

    // Replaces where the machine's facts come from (tests).
    void setSystemInfo(std::unique_ptr<kvplatform::SystemInfo> info);

    void readCpuName();
    void detectGpu();
    void loadDecodeType();
    void saveDecodeType();
    // Software decoding chosen and stored (the headset renderer takes
    // planar pictures from memory).
    void chooseSoftware();

    // Start-up intake of the decoder file: the decoder and the line the
    // window keeps, rewriting legacy lines (and everything without CUDA, to
    // Quick Sync). `opened` is false when the file could not be opened.
    struct Intake {
        bool opened = false;
        KavoPanoPlayer::DecoderKind decoder = KavoPanoPlayer::kDefaultDecoderKind;
        QString line;  // the file's line, or empty for an unknown line
    };
    static Intake intakeDecodeType(bool cudaUsable);

    // The line last loaded or saved ("Decode_CUDA=..."), empty before one.
    QString decodeLine() const { return decode_line_; }
    // What the last probe found.
    bool cudaUsable() const { return is_supportCUDA_; }

    TypeBar* typeBar;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyCudaProbe();

    Ui::DecodeDialog* ui;
    QString decode_line_;
    bool is_supportCUDA_;
    std::unique_ptr<kvplatform::SystemInfo> systemInfo;
};
