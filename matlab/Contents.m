% Velmora  Warping of a frame by a dense displacement field (bicubic).
% Version 0.1.0 (MATLAB and GNU Octave) 22-Dec-2026
%
% The module
%   Velmora          - W = Velmora(A, B, U, V): frame B warped by the flow
%                      (U, V), frame A where the moved position leaves B.
%
% Building (in the source tree; the Octave package builds on installation)
%   build_velmora    - Build the module with mex (MATLAB) or mkoctfile
%                      (Octave) from the C++ sources.
%
% Demo (folder demo of the sources; part of the Octave package)
%   velmora_demo     - Warp one frame onto another and write a PNG panel.
%   velmora_scene    - The demo's embedded scene: two frames and their flow.
%   velmora_flow_image - Colour-code a flow field on the colour wheel.
%   readFlo          - Read a flow field from a Middlebury .flo file.
%   writeFlo         - Write a flow field to a Middlebury .flo file.
%
% Type "help Velmora" for the calling rules, classes and messages.
