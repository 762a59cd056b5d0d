// The name proposed for the translated file.
#include "output_name.h"

#include <QTest>

class TTest_Output_Name : public QObject {
  Q_OBJECT

private slots:
  // Qt Test runs this slot before the test of the same name and then calls that test once per row;
  // the column names must match those passed to QFETCH.
  void Propose_Output_Name_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("proposal");
    QTest::newRow("extension replaced") << "/docs/notes.txt"
                                        << "/docs/notes.NEW";
    QTest::newRow(".NEW becomes .TXT") << "/docs/NOTES.NEW"
                                       << "/docs/NOTES.TXT";
    // The suffix is matched without regard to case, yet the replacement is in capitals.
    QTest::newRow(".new in lower case") << "/docs/notes.new"
                                        << "/docs/notes.TXT";
    QTest::newRow(".nEw in mixed case") << "/docs/notes.nEw"
                                        << "/docs/notes.TXT";
    QTest::newRow("no extension") << "/docs/README"
                                  << "/docs/README.NEW";
    QTest::newRow("dot in a folder only") << "/old.dir/README"
                                          << "/old.dir/README.NEW";
    QTest::newRow("two dots") << "/docs/a.b.txt"
                              << "/docs/a.b.NEW";
    // The empty extension is replaced too, so one dot remains instead of two.
    QTest::newRow("name ending in a dot") << "/docs/notes."
                                          << "/docs/notes.NEW";
    // Matching only the first four characters of the suffix would wrongly propose notes.TXT here.
    QTest::newRow("longer than .NEW") << "/docs/notes.news"
                                      << "/docs/notes.NEW";
    // The leading dot belongs to the name; taken as an extension, it would leave just
    // /home/u/.NEW.
    QTest::newRow("dot-file") << "/home/u/.profile"
                              << "/home/u/.profile.NEW";
    QTest::newRow("dot-file with extension") << "/home/u/.notes.new"
                                             << "/home/u/.notes.TXT";
    // No dot here starts an extension, so .NEW is appended and four dots stand in a row.
    QTest::newRow("dots only") << "/home/u/..."
                               << "/home/u/....NEW";
    QTest::newRow("no folder") << "notes.txt"
                               << "notes.NEW";
    // Only a slash ends a folder, so everything after the dot, backslash included, is the
    // extension.
    QTest::newRow("backslash is part of the name") << "/docs/a.b\\c"
                                                   << "/docs/a.NEW";
  }

  void Propose_Output_Name() {
    QFETCH(QString, source);
    QFETCH(QString, proposal);
    QCOMPARE(QString::fromStdString(zentrova::Propose_Output_Name(source.toStdString())), proposal);
  }
};

QTEST_APPLESS_MAIN(TTest_Output_Name)
#include "tst_output_name.moc"
