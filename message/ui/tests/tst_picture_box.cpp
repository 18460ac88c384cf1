// Picture box: JPEG decoding through libjpeg (colour, grayscale, Adobe CMYK)
// at the scale the screen needs, broken data of every kind giving no picture
// without ending the program or writing to stderr, forged headers costing
// no more memory than a normal picture, other formats through Qt, and the
// box stretching its picture over its whole rectangle.
#include "picture_box.h"

#include "form_name.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryFile>
#include <QTest>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace {

struct Rgb
{
    int r, g, b;
};

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

// Encodes width x height pixels given by `pixel(x, y, sample)`, which fills
// `components` samples, as a JPEG in memory.
std::string encodeJpeg(int width, int height, int components, J_COLOR_SPACE space,
                       const std::function<void(int, int, JSAMPLE*)>& pixel,
                       bool progressive = false)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::string row(size_t(width * components), '\0');
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            pixel(x, y, reinterpret_cast<JSAMPLE*>(&row[size_t(x * components)]));
        JSAMPROW rows[1] = {reinterpret_cast<JSAMPLE*>(row.data())};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

// Red, green / blue, white quadrants; 32-pixel blocks keep chroma from
// bleeding into the quadrants' middles.
Rgb quadrant(int x, int y, int width, int height)
{
    const bool right = x >= width / 2, bottom = y >= height / 2;
    return bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
}

std::string quadrantsJpeg(int width = 64, int height = 64, bool progressive = false)
{
    return encodeJpeg(
        width, height, 3, JCS_RGB,
        [=](int x, int y, JSAMPLE* s) {
            const Rgb c = quadrant(x, y, width, height);
            s[0] = JSAMPLE(c.r);
            s[1] = JSAMPLE(c.g);
            s[2] = JSAMPLE(c.b);
        },
        progressive);
}

// The largest resident size the process has had, in MiB.
long peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

bool near(QRgb pixel, Rgb want, int tolerance = 24)
{
    return std::abs(qRed(pixel) - want.r) <= tolerance
           && std::abs(qGreen(pixel) - want.g) <= tolerance
           && std::abs(qBlue(pixel) - want.b) <= tolerance;
}

QString describe(QRgb p)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p));
}

#define VERIFY_PIXEL(image, x, y, want)                                                    \
    QVERIFY2(near((image).pixel((x), (y)), (want)),                                        \
             qPrintable(QStringLiteral("pixel %1,%2 is ").arg(x).arg(y)                    \
                        + describe((image).pixel((x), (y)))))

std::string fileBytes(const QImage& image, const char* format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data.toStdString();
}

// What `run` writes to the process's stderr (fd 2), C library and Qt alike.
QByteArray stderrOf(const std::function<void()>& run)
{
    QTemporaryFile capture;
    if (!capture.open())
        return "cannot capture";
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(capture.handle(), 2);
    run();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    capture.seek(0);
    return capture.readAll();
}

// A JPEG of a few hundred bytes whose frame header claims width x height:
// a real picture of 16 x 16 pixels with its size rewritten.
std::string forgedJpeg(int width, int height, int components, bool progressive)
{
    std::string jpeg = encodeJpeg(
        16, 16, components, components == 1 ? JCS_GRAYSCALE : JCS_RGB,
        [=](int x, int, JSAMPLE* s) {
            for (int c = 0; c < components; ++c)
                s[c] = JSAMPLE(x * 16);
        },
        progressive);
    const std::size_t sof = jpeg.find(progressive ? "\xFF\xC2" : "\xFF\xC0");
    if (sof == std::string::npos)
        return {};
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

std::uint32_t crc32Of(std::string_view bytes)
{
    return std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

void appendBigEndian(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((v >> shift) & 0xFF);
}

void appendChunk(std::string& png, std::string_view type, std::string_view data)
{
    appendBigEndian(png, std::uint32_t(data.size()));
    std::string typed(type);
    typed += data;
    png += typed;
    appendBigEndian(png, crc32Of(typed));
}

// A whole, valid PNG of width x height transparent RGBA pixels, each row
// deflated as it is made: a few hundred kilobytes that decode to
// width x height x 4 bytes.
std::string blankPng(int width, int height)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    appendBigEndian(header, std::uint32_t(width));
    appendBigEndian(header, std::uint32_t(height));
    header += std::string("\x08\x06\x00\x00\x00", 5);   // 8 bits, RGBA, no interlace
    appendChunk(png, "IHDR", header);

    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    std::string row(std::size_t(width) * 4 + 1, '\0');   // filter byte, then pixels
    std::string compressed;
    char out[1 << 16];
    for (int y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = last ? 0 : uInt(row.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    return png;
}

struct ChildDecode
{
    bool decoded = false;
    long peakKiB = -1;   // the child's VmHWM
};

// Decodes `file` for a screen of `screen` pixels in a child process, which
// starts with this one's resident pages and reports its own peak.
ChildDecode decodeInChild(const std::string& file, QSize screen)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ChildDecode result;
        result.decoded = !ui::decodePicture(file, screen).isNull();
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmHWM:"))
                    result.peakKiB = line.mid(6).trimmed().split(' ').front().toLong();
        }
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &result, sizeof result);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    ChildDecode result;
    if (::read(pipeFds[0], &result, sizeof result) != ssize_t(sizeof result))
        result = {};
    ::close(pipeFds[0]);
    ::waitpid(pid, nullptr, 0);
    return result;
}

}  // namespace

class tst_PictureBox : public QObject
{
    Q_OBJECT

private slots:
    void decodesColourJpeg();
    void decodesGrayscaleJpeg();
    void decodesAdobeCmykJpeg();
    void ignoresBytesAfterTheEnd();
    void decodesAtTheScaleShown_data();
    void decodesAtTheScaleShown();
    void decodesProgressiveJpeg();
    void refusesUnaffordableProgressiveJpeg();
    void forgedPicturesCostLittle_data();
    void forgedPicturesCostLittle();
    void brokenData_data();
    void brokenData();
    void otherFormats_data();
    void otherFormats();
    void boxStretchesPicture();
    void boxWithoutPictureIsBlack();
};

void tst_PictureBox::decodesColourJpeg()
{
    const QImage image = ui::decodePicture(quadrantsJpeg(64, 48 + 16));
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(64, 64));
    VERIFY_PIXEL(image, 16, 16, kRed);
    VERIFY_PIXEL(image, 48, 16, kGreen);
    VERIFY_PIXEL(image, 16, 48, kBlue);
    VERIFY_PIXEL(image, 48, 48, kWhite);

    // An odd size, not a multiple of the 16-pixel blocks.
    const QImage odd = ui::decodePicture(quadrantsJpeg(99, 37));
    QCOMPARE(odd.size(), QSize(99, 37));
    VERIFY_PIXEL(odd, 5, 3, kRed);
    VERIFY_PIXEL(odd, 95, 34, kWhite);
}

void tst_PictureBox::decodesGrayscaleJpeg()
{
    const std::string jpeg = encodeJpeg(32, 16, 1, JCS_GRAYSCALE, [](int x, int, JSAMPLE* s) {
        s[0] = x < 16 ? 0 : 200;
    });
    const QImage image = ui::decodePicture(jpeg);
    QCOMPARE(image.size(), QSize(32, 16));
    VERIFY_PIXEL(image, 4, 8, (Rgb{0, 0, 0}));
    VERIFY_PIXEL(image, 28, 8, (Rgb{200, 200, 200}));
}

// Adobe writes CMYK inverted: 255 is no ink.
void tst_PictureBox::decodesAdobeCmykJpeg()
{
    const std::string jpeg = encodeJpeg(32, 16, 4, JCS_CMYK, [](int x, int, JSAMPLE* s) {
        const bool red = x < 16;
        s[0] = red ? 255 : 0;    // cyan: none for red, full for blue
        s[1] = red ? 0 : 0;      // magenta: full for both
        s[2] = red ? 0 : 255;    // yellow: full for red, none for blue
        s[3] = 255;              // no black
    });
    const QImage image = ui::decodePicture(jpeg);
    QCOMPARE(image.size(), QSize(32, 16));
    VERIFY_PIXEL(image, 4, 8, kRed);
    VERIFY_PIXEL(image, 28, 8, (Rgb{0, 0, 255}));
}

void tst_PictureBox::ignoresBytesAfterTheEnd()
{
    const QImage image = ui::decodePicture(quadrantsJpeg() + "trailing bytes");
    QCOMPARE(image.size(), QSize(64, 64));
    VERIFY_PIXEL(image, 16, 16, kRed);
}

void tst_PictureBox::decodesAtTheScaleShown_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("decoded");   // empty: refused
    const QSize fullHd(1920, 1080);
    // The smallest n/8 that still covers the screen both ways.
    QTest::newRow("4K photo on full HD: half") << QSize(3840, 2160) << fullHd << QSize(1920, 1080);
    QTest::newRow("6400 x 6000 on full HD: 3/8") << QSize(6400, 6000) << fullHd << QSize(2400, 2250);
    QTest::newRow("odd size rounds up") << QSize(4001, 3001) << fullHd << QSize(2001, 1501);
    QTest::newRow("4000 x 3000 on 800 x 600: quarter") << QSize(4000, 3000) << QSize(800, 600) << QSize(1000, 750);
    QTest::newRow("screen-sized: whole") << fullHd << fullHd << fullHd;
    QTest::newRow("smaller than the screen: whole") << QSize(1000, 800) << fullHd << QSize(1000, 800);
    // Too short to cover the screen at any smaller scale, so whole; wide
    // enough that whole is more than four screens.
    QTest::newRow("wide strip, within budget") << QSize(3000, 600) << fullHd << QSize(3000, 600);
    QTest::newRow("wide strip, over budget") << QSize(40000, 400) << fullHd << QSize();
}

// A picture is stretched to the screen: decoded at the smallest of
// libjpeg's scales that still covers it, its colours where they belong.
void tst_PictureBox::decodesAtTheScaleShown()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, screen);
    QFETCH(QSize, decoded);
    const QImage image = ui::decodePicture(quadrantsJpeg(picture.width(), picture.height()), screen);
    if (decoded.isEmpty()) {
        QVERIFY(image.isNull());
        return;
    }
    QCOMPARE(image.size(), decoded);
    const int w = decoded.width(), h = decoded.height();
    VERIFY_PIXEL(image, w / 4, h / 4, kRed);
    VERIFY_PIXEL(image, w * 3 / 4, h / 4, kGreen);
    VERIFY_PIXEL(image, w / 4, h * 3 / 4, kBlue);
    VERIFY_PIXEL(image, w * 3 / 4, h * 3 / 4, kWhite);
}

// A progressive picture is held whole as coefficients while its scans
// arrive; a photo's worth of them (3000 x 2250: some 20 MB) is affordable,
// a 12-megapixel one (36 MB) is not.
void tst_PictureBox::decodesProgressiveJpeg()
{
    for (const QSize size : {QSize(64, 64), QSize(3000, 2250)}) {
        const QImage image = ui::decodePicture(quadrantsJpeg(size.width(), size.height(), true), size);
        QCOMPARE(image.size(), size);
        VERIFY_PIXEL(image, 10, 10, kRed);
        VERIFY_PIXEL(image, size.width() - 10, size.height() - 10, kWhite);
    }
    QVERIFY(ui::decodePicture(quadrantsJpeg(4000, 3000, true), QSize(1920, 1080)).isNull());
}

// A progressive header of 14616 x 21776 pixels over a body of a few hundred
// bytes once made libjpeg take 1.9 GB for those coefficients
// before the pixel cap applied, even though the picture would be decoded at
// an eighth of its size. It is refused before anything that size is taken.
void tst_PictureBox::refusesUnaffordableProgressiveJpeg()
{
    QByteArray giant = QByteArray::fromStdString(quadrantsJpeg(16, 16, true));
    const qsizetype sof = giant.indexOf("\xFF\xC2");
    QVERIFY(sof > 0);
    const int height = 21776, width = 14616;
    giant[sof + 5] = char(height >> 8);
    giant[sof + 6] = char(height & 0xFF);
    giant[sof + 7] = char(width >> 8);
    giant[sof + 8] = char(width & 0xFF);

    const long before = peakMiB();
    QImage image;
    const QByteArray noise = stderrOf([&] { image = ui::decodePicture(giant.toStdString()); });
    const long grew = peakMiB() - before;
    QVERIFY(image.isNull());
    QCOMPARE(noise, QByteArray());
    QVERIFY2(grew < 64, qPrintable(QStringLiteral("the peak grew by %1 MiB").arg(grew)));
}

void tst_PictureBox::forgedPicturesCostLittle_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("progressive grey, 11000 x 11000")
        << QByteArray::fromStdString(forgedJpeg(11000, 11000, 1, true));
    QTest::newRow("progressive colour, 9000 x 9200")
        << QByteArray::fromStdString(forgedJpeg(9000, 9200, 3, true));
    QTest::newRow("baseline colour, 65000 x 65000")
        << QByteArray::fromStdString(forgedJpeg(65000, 65000, 3, false));
    QTest::newRow("PNG, 6000 x 5000") << QByteArray::fromStdString(blankPng(6000, 5000));
}

// A back.jpg of a few hundred bytes (or a PNG of a few hundred kilobytes)
// that claims a huge picture is refused from its header: decoding it costs
// no more than decoding a normal backdrop. Each decode runs in a child
// process, whose peak resident size is its own.
void tst_PictureBox::forgedPicturesCostLittle()
{
    QFETCH(QByteArray, file);
    QVERIFY(!file.isEmpty());
    const QSize screen(1920, 1080);
    const ChildDecode normal = decodeInChild(quadrantsJpeg(1920, 1080), screen);
    QVERIFY(normal.decoded);
    QVERIFY(normal.peakKiB > 0);

    const ChildDecode forged = decodeInChild(file.toStdString(), screen);
    QVERIFY(forged.peakKiB > 0);
    const long grewMiB = (forged.peakKiB - normal.peakKiB) / 1024;
    QVERIFY2(grewMiB <= 64, qPrintable(QStringLiteral("peak %1 MiB above a normal picture's").arg(grewMiB)));
    QVERIFY(!forged.decoded);
}

void tst_PictureBox::brokenData_data()
{
    QTest::addColumn<QByteArray>("data");
    const QByteArray jpeg = QByteArray::fromStdString(quadrantsJpeg());

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("\xFF");
    QTest::newRow("start marker only") << QByteArray("\xFF\xD8");
    QTest::newRow("start marker and garbage")
        << QByteArray("\xFF\xD8") + QByteArray(500, '\x5A');
    QTest::newRow("cut in the header") << jpeg.left(40);
    QTest::newRow("cut in the picture") << jpeg.left(jpeg.size() / 2);
    QTest::newRow("cut before the end marker") << jpeg.left(jpeg.size() - 2);
    QTest::newRow("text") << QByteArray("this is not a picture\r\n");
    QTest::newRow("zero bytes") << QByteArray(64, '\0');

    // A header claiming 65500 x 65500 pixels over a small body: refused
    // without trying to allocate gigabytes.
    QByteArray giant = jpeg;
    const qsizetype sof = giant.indexOf("\xFF\xC0");
    QVERIFY(sof > 0);
    giant[sof + 5] = '\xFF';
    giant[sof + 6] = '\xDC';
    giant[sof + 7] = '\xFF';
    giant[sof + 8] = '\xDC';
    QTest::newRow("giant dimensions") << giant;

    // A PNG whose text chunk claims 553 MB within a file of a few hundred
    // bytes: libpng would allocate all of it before finding the file short.
    QImage small(4, 4, QImage::Format_RGB32);
    small.fill(Qt::blue);
    QByteArray png = QByteArray::fromStdString(fileBytes(small, "PNG"));
    const qsizetype end = png.indexOf("IEND") - 4;
    QVERIFY(end > 0);
    png.insert(end, QByteArray("\x21\x00\x00\x01tEXtdate:create", 19));
    QTest::newRow("PNG chunk longer than the file") << png;

    QByteArray scrambled = jpeg;
    for (qsizetype i = scrambled.size() / 3; i < scrambled.size() - 2; i += 7)
        scrambled[i] = char(scrambled[i] ^ 0xA5);
    QTest::newRow("scrambled body") << scrambled;
}

void tst_PictureBox::brokenData()
{
    QFETCH(QByteArray, data);
    QImage image;
    const QByteArray noise = stderrOf([&] { image = ui::decodePicture(data.toStdString()); });
    if (QByteArray(QTest::currentDataTag()) == "scrambled body") {
        // Damage inside the entropy-coded data may still decode to some
        // picture; what matters is that it ends quietly.
        QVERIFY(image.isNull() || image.size() == QSize(64, 64));
    } else {
        QVERIFY(image.isNull());
    }
    QCOMPARE(noise, QByteArray());

    ui::PictureBox box("图片框1", nullptr);
    box.setPicture(data.toStdString());
    QCOMPARE(box.hasPicture(), !image.isNull());
}

void tst_PictureBox::otherFormats_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("PNG") << QByteArray("PNG");
    QTest::newRow("BMP") << QByteArray("BMP");
}

void tst_PictureBox::otherFormats()
{
    QFETCH(QByteArray, format);
    QImage source(3, 2, QImage::Format_RGB32);
    source.setPixel(0, 0, qRgb(255, 0, 0));
    source.setPixel(1, 0, qRgb(0, 255, 0));
    source.setPixel(2, 0, qRgb(0, 0, 255));
    source.setPixel(0, 1, qRgb(10, 20, 30));
    source.setPixel(1, 1, qRgb(255, 255, 255));
    source.setPixel(2, 1, qRgb(0, 0, 0));
    const QImage image = ui::decodePicture(fileBytes(source, format.constData()));
    QCOMPARE(image.size(), QSize(3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            QCOMPARE(image.pixel(x, y), source.pixel(x, y));
}

// The picture fills the box whatever the box's proportions, and follows
// the box when it is resized.
void tst_PictureBox::boxStretchesPicture()
{
    ui::PictureBox box("图片框1", nullptr);
    QCOMPARE(box.objectName(), ui::formName("图片框1"));
    box.setPicture(quadrantsJpeg());
    QVERIFY(box.hasPicture());

    for (const QSize size : {QSize(300, 100), QSize(90, 400), QSize(1920, 1080)}) {
        box.resize(size);
        const QImage shot = box.grab().toImage();
        QCOMPARE(shot.size(), size);
        const int w = size.width(), h = size.height();
        VERIFY_PIXEL(shot, 2, 2, kRed);
        VERIFY_PIXEL(shot, w - 3, 2, kGreen);
        VERIFY_PIXEL(shot, 2, h - 3, kBlue);
        VERIFY_PIXEL(shot, w - 3, h - 3, kWhite);
        // The quadrants meet in the middle of the box, not of the picture.
        VERIFY_PIXEL(shot, w / 2 - w / 8, h / 2 - h / 8, kRed);
        VERIFY_PIXEL(shot, w / 2 + w / 8, h / 2 + h / 8, kWhite);
    }

    // Broken data takes the picture away.
    box.setPicture("\xFF\xD8garbage");
    QVERIFY(!box.hasPicture());
    const QImage shot = box.grab().toImage();
    VERIFY_PIXEL(shot, 2, 2, (Rgb{0, 0, 0}));
}

void tst_PictureBox::boxWithoutPictureIsBlack()
{
    ui::PictureBox box("图片框1", nullptr);
    box.resize(120, 100);
    QVERIFY(!box.hasPicture());
    const QImage shot = box.grab().toImage();
    for (const QPoint p : {QPoint(0, 0), QPoint(60, 50), QPoint(119, 99)})
        QCOMPARE(shot.pixel(p), qRgb(0, 0, 0));
}

QTEST_MAIN(tst_PictureBox)
#include "tst_picture_box.moc"
