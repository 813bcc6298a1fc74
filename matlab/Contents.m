% Velmora  Warping of a frame by a dense displacement field (bicubic).
%
% The module
%   Velmora          - W = Velmora(A, B, U, V): frame B warped by the flow
%                      (U, V), frame A where the moved position leaves B.
%   VelmoraGradient  - [W, Wx, Wy] = VelmoraGradient(A, B, U, V): the same W
%                      and its exact derivatives with respect to the moved
%                      position, from the same pass.
%
% Checking the module
%   velmora_selftest - Check the module on this machine against stored
%                      results: one line per check and a summary.
%
% Utilities
%   readFlo          - Read a flow field from a Middlebury .flo file.
%   writeFlo         - Write a flow field to a Middlebury .flo file.
%   velmora_flow_image - Colour-code a flow field on the colour wheel.
%
% Demo
%   velmora_demo     - Warp one frame onto another and write a PNG panel.
%   velmora_affine_demo - Recover an affine motion by Gauss-Newton on the
%                      derivatives of VelmoraGradient.
%   velmora_scene    - The demo's embedded scene: two frames and their flow.
%   velmora_text     - The demo's text: a line drawn with a bitmap font.
%
% Type "help Velmora" for the calling rules, classes and messages.
