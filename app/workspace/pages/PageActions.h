// What the workspace does with pages: the page commands of the keys and the context menu (select,
// cut, copy, paste, delete, break, save), page drags within and between rows (left moves, right
// copies), and rotation of the selected pages. Pages move as thumbnails that share their streams,
// so nothing is rendered or extracted again. And where the keys go as the mouse moves over the rows.
#pragma once

#include <QPoint>
#include <cstdint>

class QWidget;

namespace app {

class TKQSupport;
class TKQLiner;
class TKQCollection;

// Command: 0 select all, 1 deselect all, 2 cut, 3 copy, 4 paste, 5 delete, 6 break at page
// PopupIndex (from 0), 7 break at the strip's current page, 8 save.
void RunPageCommand(TKQSupport& Support, TKQLiner* Row, uint8_t Command, int32_t PopupIndex = -1);

// Where pages dropped at X (cell coordinates) of page TargetIndex of Target go (a page number from
// 1), or -1 where a drop changes nothing. Mode 1 moves page Dragged of Source, 2 copies it.
int32_t CalcDropPosition(const TKQCollection* Source, int32_t Dragged, uint8_t Mode, const TKQCollection* Target,
                         int32_t TargetIndex, int32_t X);

// A drag of page Index of Source at the global point: Kind 0 shows where the pages would go, 1
// carries them there (the page and every selected page of its strip, in page order).
void DragOverPages(TKQSupport& Support, TKQCollection* Source, int32_t Index, QPoint Global, uint8_t Kind,
                   uint8_t Mode);

// The focus half of hover, for the level of the workspace the mouse came over or left: a strip, a
// row, the rows container, the list's scroll bar, the rows component or the workspace itself. The
// keys go to the strip or row the mouse is over, elsewhere to the rows container (which hands them
// to the current row); leaving a level gives them to the one that holds it.
void HoverEnter(TKQSupport& Support, QWidget* Control);
void HoverLeave(TKQSupport& Support, QWidget* Control);
// Whether Control is a hover level that takes the keys itself: a strip or a row.
bool IsStripOrRow(const QWidget* Control);

// Turns the selected pages of Row clockwise by Angle (90, 180 or 270) off the GUI thread; pages
// whose rotation fails keep their streams and are named in the exception raised afterwards.
void RotateSelectedPages(TKQSupport& Support, TKQLiner* Row, int32_t Angle);

}  // namespace app
