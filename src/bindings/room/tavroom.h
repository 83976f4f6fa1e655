// TavRoom: a room's record. Frame drawing and the rectangle primitives read the fields below
// straight from the record.
#pragma once

#include <Python.h>

#include <cstdint>

#include "bindings/values/floatlist8.h"
#include "support/export.h"

struct TavRoom {
  PyObject_HEAD
  int32_t id;
  PyObject* name;
  int32_t room_width;
  int32_t room_height;
  int32_t snapx;
  int32_t snapy;
  int32_t isogrid;
  int32_t room_speed;
  int32_t room_persistent;
  int32_t bgcolor;
  int32_t draw_bgcolor;
  PyObject* room_caption;
  float frame_duration;
  PyObject* creation_code;
  PyObject* bg0;
  PyObject* bg1;
  PyObject* bg2;
  PyObject* bg3;
  PyObject* bg4;
  PyObject* bg5;
  PyObject* bg6;
  PyObject* bg7;
  int32_t view_enabled;
  int32_t numviews;
  PyObject* view_xview;
  PyObject* view_yview;
  PyObject* view_object;
  PyObject* view_hborder;
  PyObject* view_vborder;
  PyObject* view_wview;
  PyObject* view_hview;
  PyObject* view_xport;
  PyObject* view_yport;
  PyObject* view_wport;
  PyObject* view_hport;
  PyObject* background_index;
  PyObject* initial_view_data;
  PyObject* background_x;
  PyObject* background_y;
  PyObject* background_visible;
  PyObject* background_width;
  PyObject* background_height;
  PyObject* background_xscale;
  PyObject* background_yscale;
  PyObject* background_hspeed;
  PyObject* background_vspeed;
  PyObject* background_blend;
  PyObject* background_alpha;
  PyObject* background_htiled;
  PyObject* background_vtiled;
  PyObject* view_visible;
  PyObject* instances;
  PyObject* tiles;
  int32_t tile_w;
  int32_t tile_h;
  int32_t tile_hsep;
  int32_t tile_vsep;
  int32_t tile_hoffset;
  int32_t tile_voffset;
  int32_t created;
  PyObject* all_objects;
  PyObject* drawn_objects;
  PyObject* deactivated_objects;
  PyObject* keypressed_objects;
  PyObject* keyreleased_objects;
  PyObject* mouse_leftpressed_objects;
  PyObject* mouse_rightpressed_objects;
  PyObject* collisioned_objects;
  PyObject* stepped_objects;
  PyObject* moving_objects;
  PyObject* alarmed_objects;
  PyObject* animated_objects;
  PyObject* key_objects;
  PyObject* mouse_objects;
  int32_t view_current;
  PyObject* cached_bg;
  PyObject* cached_bg_scaled;
  PyObject* creation_code_compiled;
};

extern PyTypeObject TavRoom_Type;

// (TavRoom, (), state) for pickling obj by its member table (see member_state). Exported.
PELAKITE_EXPORT PyObject* membertuple(PyObject* obj, PyObject* args);

inline bool TavRoom_CheckExact(PyObject* obj) { return Py_IS_TYPE(obj, &TavRoom_Type); }
inline TavRoom* as_room(PyObject* obj) { return reinterpret_cast<TavRoom*>(obj); }

// The eleven per-view settings, in field order; each member holds a Floatlist8 whose element v
// belongs to view v.
enum class ViewSetting {
  xview, yview, object, hborder, vborder, wview, hview, xport, yport, wport, hport,
};
inline constexpr int kViewSettingCount = 11;

// The member of a view setting, borrowed; null when the member is empty.
inline PyObject* tavroom_view_setting(const TavRoom* room, ViewSetting setting) {
  constexpr PyObject* TavRoom::*members[kViewSettingCount] = {
      &TavRoom::view_xview,  &TavRoom::view_yview, &TavRoom::view_object, &TavRoom::view_hborder,
      &TavRoom::view_vborder, &TavRoom::view_wview, &TavRoom::view_hview, &TavRoom::view_xport,
      &TavRoom::view_yport,  &TavRoom::view_wport, &TavRoom::view_hport,
  };
  return room->*members[static_cast<int>(setting)];
}

// The name of a view setting's member ("view_xview", ...), for messages.
inline const char* tavroom_view_setting_name(ViewSetting setting) {
  constexpr const char* names[kViewSettingCount] = {
      "view_xview", "view_yview", "view_object", "view_hborder", "view_vborder", "view_wview",
      "view_hview", "view_xport", "view_yport",  "view_wport",   "view_hport",
  };
  return names[static_cast<int>(setting)];
}

// The Floatlist8 of a view setting, borrowed; null with a TypeError naming the member when it
// holds anything else.
inline PyObject* tavroom_view_list(const TavRoom* room, ViewSetting setting) {
  PyObject* list = tavroom_view_setting(room, setting);
  if (list == nullptr || !Floatlist8_CheckExact(list)) {
    PyErr_Format(PyExc_TypeError, "room.%s must be a Floatlist8, not %.200s",
                 tavroom_view_setting_name(setting),
                 list == nullptr ? "None" : Py_TYPE(list)->tp_name);
    return nullptr;
  }
  return list;
}

// Where drawing in room coordinates lands now: the view origin and port corner of view
// tavapi.room.view_current. False with an error set when tavapi.room is not a room, its
// view_current is not a view, or a setting is not a Floatlist8.
struct ViewOrigin {
  double xview, yview, xport, yport;
};
bool tavroom_current_view(ViewOrigin* out);
// The same for the room r's view_current.
bool tavroom_view_origin(const TavRoom* r, ViewOrigin* out);
