// The header records and parsers of MPEG-1/2 video (video_common's mpeg_video_headers.h, shared
// with the encoder's copy path) under the decoder's namespace.
#pragma once

#include "mpeg_video_headers.h"
#include "tables.h"

namespace zandu::mpgvdec {

using mpgv::mpeg_bit_reader;
using mpgv::mpeg_header_values;
using mpgv::mpeg_quantiser_scale;
using mpgv::mpeg_slice_header;
using mpgv::mpeg_user_data_block;
using mpgv::mpeg_user_data_list;
using mpgv::mpeg_user_data_sink;
using mpgv::parse_extensions_and_user_data;
using mpgv::parse_gop_header;
using mpgv::parse_picture_coding_extension;
using mpgv::parse_picture_display_extension;
using mpgv::parse_picture_header;
using mpgv::parse_quant_matrix_extension;
using mpgv::parse_sequence_display_extension;
using mpgv::parse_sequence_extension;
using mpgv::parse_sequence_header;
using mpgv::parse_slice_header;

using mpgv::kChangeChromaFormat;
using mpgv::kChangeCodingType;
using mpgv::kChangeSize;
using mpgv::kChangeStructure;
using mpgv::kChangeWasMpeg2;

using mpgv::kBottomField;
using mpgv::kFramePicture;
using mpgv::kPictureB;
using mpgv::kPictureI;
using mpgv::kPictureP;
using mpgv::kTopField;

}  // namespace zandu::mpgvdec
