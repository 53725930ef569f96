// The status line and the label list's counts as views of the labelling:
// the counts after every burst of writes, the number of points shown
// (counted again once the drawn mask changes), the current class with its
// points, and the viewer's mode with the current tool.
#pragma once

#include <QObject>
#include <QString>

class classify;
class Labelling;
class SoFieldSensor;
class SoIndexedNew;
class SoSensor;
class StatusLine;
class TypeList;

class StatusView : public QObject {
    Q_OBJECT

public:
    StatusView(StatusLine* line, TypeList* list, const classify& classes, const Labelling& labelling,
               QObject* parent = nullptr);
    ~StatusView() override;

    // The point set whose drawn mask says which points show.
    void watch(SoIndexedNew* points);
    // Brings the counts, the class and the label list's counts up to date.
    void refresh();
    // Class idx was asked to be hidden (or shown); hidden: whether it is now.
    void classHidden(int idx, bool hide, bool hidden);
    void everyClassShown();
    // Grow's normals: being computed while a click waits, ready.
    void computingNormals();
    void normalsReady(int points);
    // "Viewing ..." or "Labelling with <tool> ...".
    void showMode(bool viewing, const QString& tool);

private:
    static void maskChanged(void* view, SoSensor*);

    StatusLine* line_;
    TypeList* list_;
    const classify& classes_;
    const Labelling& labelling_;
    SoIndexedNew* points_ = nullptr;
    SoFieldSensor* sensor_ = nullptr;
    long long visible_ = 0;  // shown points hidden neither by a table nor by their class
    bool visibleStale_ = false;
};
